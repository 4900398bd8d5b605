#pragma once

#include "htmlparse.h"
#include "inlinestyle.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvello {

class StyleSheetSet;

// What a page's sheets and an element's `style` attribute declare for the element, cascaded.
struct MatchedStyle
{
    InlineStyle element; // the winning declarations; absent ones leave the user agent's value
    // The generated text of its `::before` and `::after` boxes, when it has them.
    std::optional<std::string> before;
    std::optional<std::string> after;
};

// Applies a page's author sheets to its elements: selectors parsed by MyCSS and matched from
// right to left with Modest's tests of single selectors; rules indexed by their rightmost
// compound's id, class or tag, so that an element meets only the rules that may match it.
// Origins, `!important`, layers, specificity and order decide between them, as in a browser.
class Cascade
{
public:
    explicit Cascade(const StyleSheetSet& sheets);
    ~Cascade();
    Cascade(const Cascade&) = delete;
    Cascade& operator=(const Cascade&) = delete;

    // Of an element (with its `style` attribute when it has one); kept for the next time.
    const MatchedStyle& styleOf(const HtmlNode* element,
                                std::optional<std::string_view> styleAttribute) const;
    bool empty() const;

private:
    struct Rules;
    std::unique_ptr<Rules> m_rules;
};

// Where a document's sheets come from.
struct StyleSheetOptions
{
    bool apply = true;  // false: only `style` attributes count
    std::string folder; // the document's folder, for its linked sheets; empty: none are read
};

// The cascade of a parsed document's sheets: its `style` elements and, from `options.folder`, its
// local linked sheets; nothing when it has none that apply.
std::unique_ptr<Cascade> cascadeOf(const HtmlNode* document, const StyleSheetOptions& options);

} // namespace orvello
