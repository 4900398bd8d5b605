#pragma once

#include "tableset.h"

#include <string_view>

namespace orvello {

// Parses UTF-8 HTML (a whole document) and gives every `table` element's rows and cell texts.
// Cell text is the cell's `innerText` as a browser renders it with scripting off and no style
// sheets but the user agent's own and inline `style` attributes. Linear in the document, also
// for deeply nested markup; never recursive.
TableSet extractTables(std::string_view utf8Html);

} // namespace orvello
