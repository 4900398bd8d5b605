#pragma once

#include "tableset.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvello {

// Parses UTF-8 HTML (a whole document) and gives every `table` element's rows and cell texts.
// Cell text is the cell's `innerText` as a browser renders it with scripting off and no style
// sheets but the user agent's own and inline `style` attributes. Linear in the document, also
// for deeply nested markup; never recursive.
TableSet extractTables(std::string_view utf8Html);
// The same, freeing the text as soon as it has been parsed: a big document's peak memory is
// then the parser's tree alone.
TableSet extractTables(std::string&& utf8Html);
// The same for text that stays readable after the parse but whose memory `dropPages` gives back
// then (a mapped file, whose pages come back from the file when they are read again).
TableSet extractTables(std::string_view utf8Html, const std::function<void()>& dropPages);

} // namespace orvello
