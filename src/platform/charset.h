#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvello {

// The character set of an HTML file's bytes, by the WHATWG rules a browser uses (byte-order
// mark, then the `<meta>` prescan of the first 1024 bytes), except that a file without either
// that is valid UTF-8 is taken as UTF-8 rather than windows-1252. Returns the WHATWG name.
std::string sniffHtmlEncoding(std::string_view bytes);

// The bytes decoded from their sniffed character set into UTF-8 (byte-order mark removed).
std::string decodeHtmlToUtf8(std::string_view bytes);
// The same, taking the bytes over: UTF-8 that needs no change is returned as it came.
std::string decodeHtmlToUtf8(std::string&& bytes);
// The same, or nothing when the bytes are UTF-8 that needs no change.
std::optional<std::string> decodeHtmlToUtf8IfNeeded(std::string_view bytes);

} // namespace orvello
