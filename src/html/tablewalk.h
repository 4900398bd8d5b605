#pragma once

#include "cascade.h"
#include "cssselector.h"
#include "htmlparse.h"
#include "tableset.h"

#include <memory>

namespace orvello {

// Every `table` element of a parsed document with its rows and cell texts, from one walk over the
// tree in document order. A cell's text is its `innerText` as a browser renders it with scripting
// off: the user agent's style sheet, the page's sheets (as `sheets` says) and `style` attributes
// applied. Linear in the document, also for deeply nested markup; never recursive. The tree goes
// as soon as the walk is done, before the cell texts are laid out.
// With `selector`, the set notes the tables it matches.
TableSet tablesOf(std::unique_ptr<HtmlTree> tree, const CssSelector* selector = nullptr,
                  const StyleSheetOptions& sheets = {});

} // namespace orvello
