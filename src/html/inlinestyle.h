#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// A declared value; `inherit` means "the parent's value", `initial` the property's initial value,
// `unset` the one or the other as the property inherits or not, and `revert` (like an absent
// value) the default of the element.
template <typename Value> struct Declared
{
    enum Kind : std::uint8_t
    {
        Absent,
        Set,
        Inherit,
        Initial,
        Unset,
        Revert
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
    // Of a `::before` or `::after` box: its `content`, whose text no `innerText` holds but which
    // takes its place on the line. `none` and `normal` make no box (Set with no value).
    Declared<std::optional<std::string>> content;

    // The declarations of `over` that are not absent replace these.
    void cascade(const InlineStyle& over);
    bool empty() const;
};

// A block of declarations: those marked `!important` apart.
struct DeclarationBlock
{
    InlineStyle normal;
    InlineStyle important;
};

// The declarations of a `style` attribute or a rule that this program understands; the last
// valid declaration of a property wins, invalid ones are ignored, as in a browser.
DeclarationBlock parseDeclarations(std::string_view declarations);
// Those of a `style` attribute, `!important` or not.
InlineStyle parseInlineStyle(std::string_view declarations);

// The box an element of this display value makes when it floats, is positioned out of flow or
// is an item of a flex or grid container.
Display blockified(Display display);

// Whether boxes of this display value start and end lines (they are not laid out inside a line).
bool isBlockLevel(Display display);

} // namespace orvello
