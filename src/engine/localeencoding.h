#pragma once

#include <string>
#include <string_view>

namespace orvello {

// Text for the system's 8-bit code page: the locale's character set (the C/POSIX locale counts
// as UTF-8). Characters the code page cannot hold become "?".
std::string toLocaleEncoding(std::string_view utf8);
// Whether that code page is UTF-8, so that UTF-8 text can be written as it is.
bool localeEncodingIsUtf8();

// Text for the character set ICU knows as `charsetName`; characters it cannot hold become "?".
// A character set ICU does not know leaves the text in UTF-8.
std::string toEncoding(std::string_view utf8, const char* charsetName);

} // namespace orvello
