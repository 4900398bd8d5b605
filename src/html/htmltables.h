#pragma once

#include "cascade.h"
#include "cssselector.h"
#include "tableset.h"

#include <string>
#include <string_view>

namespace orvello {

// Parses HTML (a whole document) in valid UTF-8 and gives every `table` element's rows and cell
// texts, as tablesOf (tablewalk.h) does; with a `selector`, noting the tables it matches; with
// the page's sheets as `sheets` says.
TableSet extractTables(std::string_view utf8Html, const CssSelector* selector = nullptr,
                       const StyleSheetOptions& sheets = {});
// The same, freeing the text as soon as it has been parsed: a big document's peak memory is
// then the parser's tree alone.
TableSet extractTables(std::string&& utf8Html, const CssSelector* selector = nullptr,
                       const StyleSheetOptions& sheets = {});

// The same for an HTML file's bytes, read as a browser reads them: first as readHtmlBytes
// (charset.h) does; then, when that was a guess and a `<meta>` element in the document's head
// names another encoding, once more in that one.
TableSet extractTablesFromBytes(std::string_view bytes, const CssSelector* selector = nullptr,
                                const StyleSheetOptions& sheets = {});
// The same, freeing the bytes as soon as they are no longer needed.
TableSet extractTablesFromBytes(std::string&& bytes, const CssSelector* selector = nullptr,
                                const StyleSheetOptions& sheets = {});
// The encoding those bytes are read in in the end (its WHATWG name).
std::string htmlEncoding(std::string_view bytes);

} // namespace orvello
