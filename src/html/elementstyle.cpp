/*
 * Works out the style of one element as far as its text needs it: display, white space,
 * visibility, text transform, language and whether it leaves the line. Its attributes are read
 * once, the user agent's defaults for its tag are taken, and then page declarations win over them
 * through `resolved`. Those declarations come from the cascade when there is one, else from the
 * `style` attribute alone. The parent's computed style feeds inheritance, so a caller computes
 * styles from the root down. Being out of flow or the child of a flex or grid container blockifies
 * the display last.
 */
#include "elementstyle.h"

#include "asciicase.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace orvello {

namespace {

// An absent attribute never matches; the comparison ignores ASCII case only.
bool is(const std::optional<std::string_view>& attribute, std::string_view value)
{
    return attribute && equalsIgnoringAsciiCase(*attribute, value);
}

// The attributes an element's style depends on, read in one pass; a name given twice counts the
// first time.
struct StyleAttributes
{
    // For `controls`, `noWrap`, `src`, `open` and `mathVariant` only presence is ever tested, not
    // the value.
    std::optional<std::string_view> style;
    std::optional<std::string_view> lang;
    std::optional<std::string_view> hidden;
    std::optional<std::string_view> type;
    std::optional<std::string_view> controls;
    std::optional<std::string_view> noWrap;
    std::optional<std::string_view> align;
    std::optional<std::string_view> src;
    std::optional<std::string_view> open;
    std::optional<std::string_view> mathVariant;
};

StyleAttributes styleAttributesOf(const HtmlNode* element)
{
    // Names compare exactly, so an attribute matches only as spelled here in lower case.
    static constexpr std::pair<std::string_view, std::optional<std::string_view> StyleAttributes::*> Read[] =
        {
            {"style", &StyleAttributes::style},       {"lang", &StyleAttributes::lang},
            {"hidden", &StyleAttributes::hidden},     {"type", &StyleAttributes::type},
            {"controls", &StyleAttributes::controls}, {"nowrap", &StyleAttributes::noWrap},
            {"align", &StyleAttributes::align},       {"src", &StyleAttributes::src},
            {"open", &StyleAttributes::open},         {"mathvariant", &StyleAttributes::mathVariant},
        };
    StyleAttributes attributes;
    for (AttributeCursor cursor(element); !cursor.atEnd(); cursor.next()) {
        const HtmlAttribute attribute = cursor.current();
        for (const auto& [name, member] : Read) {
            if (attribute.name == name) {
                // The first value kept is final: `<p lang=en lang=fr>` keeps `en`.
                if (!(attributes.*member))
                    attributes.*member = attribute.value;
                // Each name appears once in the table, so the search for this attribute can stop.
                break;
            }
        }
    }
    return attributes;
}

// How an element of the HTML namespace is shown by default (the user agent's style sheet).
Display defaultDisplay(const HtmlNode* node, const StyleAttributes& attributes)
{
    switch (tagOf(node)) {
    case Tag::Head:
    case Tag::Title:
    case Tag::Base:
    case Tag::Basefont:
    case Tag::Link:
    case Tag::Meta:
    case Tag::Style:
    case Tag::Script:
    case Tag::Template:
    case Tag::Area:
    case Tag::Datalist:
    case Tag::Noembed:
    case Tag::Noframes:
    case Tag::Param:
    case Tag::Rp:
    case Tag::Source:
    case Tag::Track:
    case Tag::Bgsound:
        return Display::None;
    case Tag::Html:
    case Tag::Body:
    case Tag::Address:
    case Tag::Blockquote:
    case Tag::Center:
    case Tag::Div:
    case Tag::Figure:
    case Tag::Figcaption:
    case Tag::Footer:
    case Tag::Form:
    case Tag::Header:
    case Tag::Hr:
    case Tag::Legend:
    case Tag::Listing:
    case Tag::Main:
    case Tag::P:
    case Tag::Plaintext:
    case Tag::Pre:
    case Tag::Xmp:
    case Tag::Article:
    case Tag::Aside:
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
    case Tag::Hgroup:
    case Tag::Nav:
    case Tag::Section:
    case Tag::Dir:
    case Tag::Dd:
    case Tag::Dl:
    case Tag::Dt:
    case Tag::Menu:
    case Tag::Ol:
    case Tag::Ul:
    case Tag::Fieldset:
    case Tag::Details:
    case Tag::Summary:
    case Tag::Frameset:
    case Tag::Frame:
    case Tag::Optgroup:
    case Tag::Option:
        return Display::Block;
    case Tag::Li:
        return Display::ListItem;
    case Tag::Table:
        return Display::Table;
    case Tag::Caption:
        return Display::TableCaption;
    case Tag::Colgroup:
    case Tag::Col:
        return Display::TableColumn;
    case Tag::Thead:
    case Tag::Tbody:
    case Tag::Tfoot:
        return Display::TableRowGroup;
    case Tag::Tr:
        return Display::TableRow;
    case Tag::Td:
    case Tag::Th:
        return Display::TableCell;
    case Tag::Rt:
        return Display::RubyText;
    case Tag::Button:
    case Tag::Marquee:
    case Tag::Meter:
    case Tag::Progress:
    case Tag::Select:
    case Tag::Textarea:
    case Tag::Input:
    case Tag::Keygen:
    case Tag::Img:
    case Tag::Video:
    case Tag::Audio:
    case Tag::Iframe:
    case Tag::Object:
        return Display::InlineBlock;
    // An `<embed>` with no `src` shows nothing.
    case Tag::Embed:
        return attributes.src ? Display::InlineBlock : Display::None;
    // A `<dialog>` is shown only with an `open` attribute, whatever its value.
    case Tag::Dialog:
        return attributes.open ? Display::Block : Display::None;
    case Tag::Search:
        return Display::Block;
    // A slot makes no box of its own; its children stand in its place.
    case Tag::Slot:
        return Display::Contents;
    // Every tag not listed, such as `span` or `a`, is inline.
    default:
        return Display::Inline;
    }
}

WhiteSpace defaultWhiteSpace(const HtmlNode* node, const StyleAttributes& attributes, WhiteSpace inherited)
{
    switch (tagOf(node)) {
    case Tag::Pre:
    case Tag::Listing:
    case Tag::Xmp:
    case Tag::Plaintext:
    case Tag::Textarea:
        return WhiteSpace::Preserve;
    // The value tracks only whether spaces collapse, so a `<td nowrap>` inside `<pre>` gets
    // `Collapse`, not the parent's `Preserve`.
    case Tag::Nobr:
        return WhiteSpace::Collapse;
    case Tag::Td:
    case Tag::Th:
        return attributes.noWrap ? WhiteSpace::Collapse : inherited;
    default:
        return inherited;
    }
}

// `align="left"` and `align="right"` make these elements float.
bool alignFloats(const HtmlNode* node, const StyleAttributes& attributes)
{
    switch (tagOf(node)) {
    case Tag::Img:
    case Tag::Table:
    case Tag::Iframe:
    case Tag::Object:
    case Tag::Embed:
    case Tag::Applet:
        break;
    // An `<input>` floats by `align` only when its `type` is `image`, in any letter case.
    case Tag::Input:
        if (!is(attributes.type, "image"))
            return false;
        break;
    default:
        return false;
    }
    // `align="LEFT"` floats too; `align="center"` does not.
    return is(attributes.align, "left") || is(attributes.align, "right");
}

// `inherited` is the parent's value; for a property that does not inherit, `unset` is `initial`.
template <typename Value>
Value resolved(const Declared<Value>& declared, Value inherited, Value initial, Value otherwise,
               bool inherits = true)
{
    // `otherwise` is the level below the page's declarations. A declaration that is absent, or
    // reverts to the user agent, falls back to it. With `inherits` false, `unset` on `display`
    // gives `Inline`.
    switch (declared.kind) {
    case Declared<Value>::Set:
        return declared.value;
    case Declared<Value>::Inherit:
        return inherited;
    case Declared<Value>::Initial:
        return initial;
    case Declared<Value>::Unset:
        return inherits ? inherited : initial;
    case Declared<Value>::Absent:
    case Declared<Value>::Revert:
        break;
    }
    return otherwise;
}

} // namespace

ComputedStyle computeStyle(const HtmlNode* node, const ComputedStyle& parent, bool parentIsFlexOrGrid,
                           const Cascade* cascade)
{
    const ElementNamespace elementNamespace = namespaceOf(node);
    const Tag tag = tagOf(node);
    const StyleAttributes attributes = styleAttributesOf(node);
    // With a cascade, the `style` attribute text goes to it to be ranked among the page's sheets.
    // Without one and without the attribute, every property stays `Absent`.
    const InlineStyle declared = cascade            ? cascade->styleOf(node, attributes.style).element
                                 : attributes.style ? parseInlineStyle(*attributes.style)
                                                    : InlineStyle();

    ComputedStyle style;
    // Visibility and text transform inherit, so with nothing declared they take the parent's
    // values.
    style.visibility =
        resolved(declared.visibility, parent.visibility, Visibility::Visible, parent.visibility);
    style.transform =
        resolved(declared.textTransform, parent.transform, TextTransform::None, parent.transform);
    // A present `lang`, even an empty one, replaces the parent's language.
    style.language = attributes.lang.value_or(parent.language);

    bool floats = false;
    if (elementNamespace == ElementNamespace::Html) {
        Display display = defaultDisplay(node, attributes);
        // `hidden` counts only as a default here, before the declared display: `<div hidden
        // style="display:block">` is shown, and `hidden="until-found"` hides nothing.
        if (attributes.hidden && !is(attributes.hidden, "until-found"))
            display = Display::None;
        // `display` does not inherit, so `unset` resolves to `Inline`.
        display = resolved(declared.display, parent.display, Display::Inline, display, false);
        // The user agent's own !important rules win over any style attribute.
        if ((tag == Tag::Input && is(attributes.type, "hidden")) ||
            (tag == Tag::Audio && !attributes.controls))
            display = Display::None;
        style.display = display;
        style.whiteSpace = resolved(declared.whiteSpace, parent.whiteSpace, WhiteSpace::Collapse,
                                    defaultWhiteSpace(node, attributes, parent.whiteSpace));
        // Floating by `align` is a presentational default that only HTML elements have.
        floats = alignFloats(node, attributes);
    } else {
        style.display = resolved(declared.display, parent.display, Display::Inline, Display::Inline, false);
        style.whiteSpace =
            resolved(declared.whiteSpace, parent.whiteSpace, WhiteSpace::Collapse, parent.whiteSpace);
        // A MathML `<mi>` gets the automatic math transform only when nothing declares
        // `text-transform` and it has no `mathvariant`.
        if (elementNamespace == ElementNamespace::MathMl && tag == Tag::Mi &&
            declared.textTransform.kind == Declared<TextTransform>::Absent && !attributes.mathVariant)
            style.transform = TextTransform::MathAuto;
    }
    // A declared float replaces what `align` gave. Since only a set `true` floats, `float: none`
    // and even `float: inherit` cancel `align="left"`.
    if (declared.floating.kind != Declared<bool>::Absent && declared.floating.kind != Declared<bool>::Revert)
        floats = declared.floating.kind == Declared<bool>::Set && declared.floating.value;
    const bool positioned = declared.outOfFlow.kind == Declared<bool>::Set && declared.outOfFlow.value;
    // An element with display `None` or `Contents` makes no box, so it cannot be taken out of
    // flow.
    style.outOfFlow =
        (floats || positioned) && style.display != Display::None && style.display != Display::Contents;
    if (style.outOfFlow || parentIsFlexOrGrid)
        style.display = blockified(style.display);
    return style;
}

// `object`, `button` and `select` are not listed, so their children still count as content.
bool showsOwnContentOnly(const HtmlNode* node)
{
    switch (tagOf(node)) {
    case Tag::Img:
    case Tag::Input:
    case Tag::Textarea:
    case Tag::Meter:
    case Tag::Progress:
    case Tag::Video:
    case Tag::Audio:
    case Tag::Iframe:
    case Tag::Embed:
    case Tag::Keygen:
        return true;
    default:
        return false;
    }
}

} // namespace orvello
