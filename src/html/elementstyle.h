#pragma once

#include "cascade.h"
#include "htmlparse.h"
#include "inlinestyle.h"

#include <string_view>

namespace orvello {

// What the style of an element gives, as far as its text is concerned: the user agent's style
// sheet, its presentational attributes, the page's sheets and its `style` attribute.
struct ComputedStyle
{
    Display display = Display::Inline;
    bool outOfFlow = false; // floats or is positioned absolutely: laid out apart from the line
    Visibility visibility = Visibility::Visible;
    WhiteSpace whiteSpace = WhiteSpace::Collapse;
    TextTransform transform = TextTransform::None;
    std::string_view language;
};

// The style of an element whose parent has the style `parent`; the children of a flex or grid
// container are blockified. With a cascade, the page's sheets apply too.
ComputedStyle computeStyle(const HtmlNode* element, const ComputedStyle& parent, bool parentIsFlexOrGrid,
                           const Cascade* cascade = nullptr);

// Whether an HTML element's content is replaced by what it shows (a picture, a control, a frame).
bool showsOwnContentOnly(const HtmlNode* element);

} // namespace orvello
