#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orvello {

// An HTML file's bytes as a browser's parser first reads them, by the WHATWG rules: in the
// encoding the byte-order mark names, else the `<meta>` prescan of the first 1024 bytes, else an
// XML declaration at the start. Failing all three, a browser guesses windows-1252; here bytes
// that are valid UTF-8 are taken as UTF-8, as a file that holds UTF-8 and nothing else was almost
// surely written so, and so are bytes that are UTF-8 but for a few stray ones (those become
// U+FFFD). A file whose start is ASCII markup with every other byte NUL is UTF-16 without a
// byte-order mark, which a browser would read as garbage. Decoding is the web's own (encoding_rs).
struct HtmlReading
{
    std::string encoding; // the WHATWG name
    // The bytes in UTF-8, byte-order mark removed; nothing when they are that as they stand.
    std::optional<std::string> converted;
    // The encoding is only the guess, and a `<meta` lies past what the prescan read: a `<meta>`
    // element the parser builds in the document's head may still name it (encodingOfMeta).
    bool metaMayDecide = false;
};
HtmlReading readHtmlBytes(std::string_view bytes);

// The encoding a `<meta>` element's attributes (name and value, in the order they come) declare,
// read as the prescan reads them, and changed to as a parser changes to it: a UTF-16 one becomes
// UTF-8, x-user-defined windows-1252. Empty when they declare none.
std::string encodingOfMeta(std::span<const std::pair<std::string_view, std::string_view>> attributes);

// The WHATWG name of the encoding a label names (letter case and surrounding whitespace ignored),
// or an empty string for a label no encoding has.
std::string encodingNameForLabel(std::string_view label);

// The bytes of a file without a byte-order mark read in `encoding` (a WHATWG name), as UTF-8.
std::string decodeHtmlAs(std::string_view bytes, std::string_view encoding);

} // namespace orvello
