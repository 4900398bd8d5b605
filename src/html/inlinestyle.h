#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvello {

// The CSS properties that decide what text an element shows, as far as they matter for its
// rendered text (no layout: sizes and colours are of no interest).
enum class Display : std::uint8_t
{
    None,
    Contents,
    Inline,
    Block,
    ListItem,
    InlineBlock,
    Table,
    InlineTable,
    TableRowGroup,
    TableRow,
    TableCell,
    TableColumn,
    TableCaption,
    Flex,
    InlineFlex,
    Grid,
    InlineGrid,
    RubyText,
};

enum class Visibility : std::uint8_t
{
    Visible,
    Hidden,
    Collapse
};
enum class WhiteSpace : std::uint8_t
{
    Collapse,
    PreserveBreaks,
    Preserve
};
enum class TextTransform : std::uint8_t
{
    None,
    Uppercase,
    Lowercase,
    Capitalize,
    MathAuto
};

// A value given in a `style` attribute; `inherit` means "the parent's value" and `initial` the
// property's initial value; an absent value leaves the default of the element.
template <typename Value> struct Declared
{
    enum Kind : std::uint8_t
    {
        Absent,
        Set,
        Inherit,
        Initial
    };
    Kind kind = Absent;
    Value value{};
};

struct InlineStyle
{
    Declared<Display> display;
    Declared<Visibility> visibility;
    Declared<WhiteSpace> whiteSpace;
    Declared<TextTransform> textTransform;
    Declared<bool> floating;  // float other than none
    Declared<bool> outOfFlow; // position absolute or fixed
};

// The declarations of a `style` attribute that this program understands; the last valid
// declaration of a property wins, invalid ones are ignored, as in a browser.
InlineStyle parseInlineStyle(std::string_view declarations);

// The box an element of this display value makes when it floats, is positioned out of flow or
// is an item of a flex or grid container.
Display blockified(Display display);

// Whether boxes of this display value start and end lines (they are not laid out inside a line).
bool isBlockLevel(Display display);

} // namespace orvello
