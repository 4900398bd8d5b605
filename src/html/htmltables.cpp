#include "htmltables.h"

#include "asciicase.h"
#include "charset.h"
#include "headencoding.h"
#include "htmlparse.h"
#include "tablewalk.h"

#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace orvello {

namespace {

// Whether the text may hold a `style` or `link` element: a page without one is read as if no
// sheet could apply, without a walk to look for them.
bool mayHoldSheets(std::string_view utf8Html)
{
    for (std::size_t at = utf8Html.find('<'); at != std::string_view::npos; at = utf8Html.find('<', at + 1)) {
        const std::string_view rest = utf8Html.substr(at + 1, 5);
        if (startsWithIgnoringAsciiCase(rest, "style") || startsWithIgnoringAsciiCase(rest, "link"))
            return true;
    }
    return false;
}

// With `owner`, the string `utf8Html` views is freed as soon as the parse is done. With `readIn`, the text is
// `utf8Html` read in that encoding, and when the document's head names another one, nothing comes back and
// `readIn` holds that one.
std::optional<TableSet> extract(std::string_view utf8Html, std::string* owner, std::string* readIn,
                                const CssSelector* selector, const StyleSheetOptions& sheets)
{
    // The walk's records count in 32 bits; the parser needs more memory than any machine has
    // long before this.
    if (utf8Html.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    HtmlTree::Options options;
    options.findHeadEnd = readIn != nullptr;
    auto tree = std::make_unique<HtmlTree>(utf8Html, options);
    if (readIn) {
        std::string declared = encodingDeclaredInHead(*tree);
        if (!declared.empty() && declared != *readIn) {
            *readIn = std::move(declared);
            return std::nullopt;
        }
    }
    StyleSheetOptions applied = sheets;
    applied.apply = applied.apply && mayHoldSheets(utf8Html);
    // As big as the file: gone before the walk adds its own data. (Assigning an empty string
    // would keep the buffer.)
    if (owner)
        std::string().swap(*owner);
    return tablesOf(std::move(tree), selector, applied);
}

// With `owner`, the string `bytes` views is freed as soon as it is no longer needed.
TableSet extractFromBytes(std::string_view bytes, std::string* owner, const CssSelector* selector,
                          const StyleSheetOptions& sheets)
{
    HtmlReading reading = readHtmlBytes(bytes);
    if (reading.metaMayDecide) {
        // The bytes stay until the tree has shown whether they must be read again.
        std::string* text = reading.converted ? &*reading.converted : nullptr;
        if (std::optional<TableSet> tables =
                extract(text ? std::string_view(*text) : bytes, text, &reading.encoding, selector, sheets))
            return std::move(*tables);
        reading.converted = decodeHtmlAs(bytes, reading.encoding);
    }
    if (!reading.converted)
        return *extract(bytes, owner, nullptr, selector, sheets);
    // The bytes are gone before the parser's tree grows.
    if (owner)
        std::string().swap(*owner);
    return *extract(*reading.converted, &*reading.converted, nullptr, selector, sheets);
}

} // namespace

TableSet extractTables(std::string_view utf8Html, const CssSelector* selector,
                       const StyleSheetOptions& sheets)
{
    return *extract(utf8Html, nullptr, nullptr, selector, sheets);
}

TableSet extractTables(std::string&& utf8Html, const CssSelector* selector, const StyleSheetOptions& sheets)
{
    return *extract(utf8Html, &utf8Html, nullptr, selector, sheets);
}

TableSet extractTablesFromBytes(std::string_view bytes, const CssSelector* selector,
                                const StyleSheetOptions& sheets)
{
    return extractFromBytes(bytes, nullptr, selector, sheets);
}

TableSet extractTablesFromBytes(std::string&& bytes, const CssSelector* selector,
                                const StyleSheetOptions& sheets)
{
    return extractFromBytes(bytes, &bytes, selector, sheets);
}

std::string htmlEncoding(std::string_view bytes)
{
    const HtmlReading reading = readHtmlBytes(bytes);
    if (!reading.metaMayDecide)
        return reading.encoding;
    HtmlTree::Options options;
    options.findHeadEnd = true;
    const HtmlTree tree(reading.converted ? std::string_view(*reading.converted) : bytes, options);
    std::string declared = encodingDeclaredInHead(tree);
    return declared.empty() ? reading.encoding : declared;
}

} // namespace orvello
