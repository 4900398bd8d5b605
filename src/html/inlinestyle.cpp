/*
 * Reads CSS declarations into an InlineStyle of the few properties that matter for rendered text.
 * parseDeclarations first normalizes the text: lower case, comments dropped, white space runs made
 * one space. It then splits the text at top-level semicolons, separates a trailing `!important`,
 * and maps each known property's value through a keyword table or contentValue into a Declared
 * value. A later valid declaration of a property clears both its normal and its important slot
 * before it sets its own. parseInlineStyle lets the important slot override the normal one, and
 * blockified and isBlockLevel classify display values.
 */
#include "inlinestyle.h"

#include <algorithm>
#include <string>
#include <utility>

namespace orvello {
namespace {

bool isCssSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// An all-space view comes back empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isCssSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isCssSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Lower case, comments removed, runs of white space made one space.
std::string normalized(std::string_view css)
{
    std::string out;
    out.reserve(css.size());
    for (std::size_t i = 0; i < css.size(); ++i) {
        if (css[i] == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const std::size_t close = css.find("*/", i + 2);
            // close + 1 is the comment's closing slash, and the loop's ++i steps past it.
            i = close == std::string_view::npos ? css.size() : close + 1;
            out += ' ';
            continue;
        }
        const char c = css[i];
        if (isCssSpace(c)) {
            // A space is added only when the last character written is not one, even at the start;
            // so `a \t\n b` becomes `a b`.
            if (out.empty() || out.back() != ' ')
                out += ' ';
        } else {
            // Only ASCII letters are lowered; other bytes, UTF-8 ones included, pass unchanged.
            out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
    }
    return out;
}

// The declaration texts: split at semicolons that are not inside quotes or brackets.
template <typename Visit> void forEachDeclaration(std::string_view css, Visit&& visit)
{
    std::size_t start = 0;
    int depth = 0;
    char quote = 0;
    // i runs one past the end, where a virtual ';' ends the last declaration.
    for (std::size_t i = 0; i <= css.size(); ++i) {
        const char c = i < css.size() ? css[i] : ';';
        if (quote) {
            // Inside a string a backslash skips the next character, so an escaped quote does not
            // end the string.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (c == ';' && (depth == 0 || i == css.size())) {
            visit(css.substr(start, i - start));
            start = i + 1;
        }
    }
}

// Matches the whole value: the CSS-wide keywords first, then the table's names exactly. Anything
// else gives Absent, which callers take as invalid. Two-word entries such as `inline flow` match
// because normalization left single spaces.
template <typename Value, std::size_t N>
Declared<Value> keyword(std::string_view value, const std::pair<std::string_view, Value> (&keywords)[N])
{
    if (value == "inherit")
        return {Declared<Value>::Inherit, {}};
    if (value == "initial")
        return {Declared<Value>::Initial, {}};
    if (value == "unset")
        return {Declared<Value>::Unset, {}};
    if (value == "revert" || value == "revert-layer")
        return {Declared<Value>::Revert, {}};
    for (const auto& [name, meaning] : keywords) {
        if (value == name)
            return {Declared<Value>::Set, meaning};
    }
    return {};
}

// Each display keyword maps to the coarser Display value the program tells apart; ruby kinds other
// than `ruby-text` count as Inline.
const std::pair<std::string_view, Display> DisplayKeywords[] = {
    {"none", Display::None},
    {"contents", Display::Contents},
    {"inline", Display::Inline},
    {"inline flow", Display::Inline},
    {"ruby", Display::Inline},
    {"inline ruby", Display::Inline},
    {"run-in", Display::Inline},
    {"block", Display::Block},
    {"block flow", Display::Block},
    {"flow-root", Display::Block},
    {"block flow-root", Display::Block},
    {"list-item", Display::ListItem},
    {"block list-item", Display::ListItem},
    {"block flow list-item", Display::ListItem},
    {"inline-block", Display::InlineBlock},
    {"inline flow-root", Display::InlineBlock},
    {"inline list-item", Display::InlineBlock},
    {"table", Display::Table},
    {"block table", Display::Table},
    {"inline-table", Display::InlineTable},
    {"inline table", Display::InlineTable},
    {"table-row-group", Display::TableRowGroup},
    {"table-header-group", Display::TableRowGroup},
    {"table-footer-group", Display::TableRowGroup},
    {"table-row", Display::TableRow},
    {"table-cell", Display::TableCell},
    {"table-column", Display::TableColumn},
    {"table-column-group", Display::TableColumn},
    {"table-caption", Display::TableCaption},
    {"flex", Display::Flex},
    {"block flex", Display::Flex},
    {"inline-flex", Display::InlineFlex},
    {"inline flex", Display::InlineFlex},
    {"grid", Display::Grid},
    {"block grid", Display::Grid},
    {"inline-grid", Display::InlineGrid},
    {"inline grid", Display::InlineGrid},
    {"ruby-text", Display::RubyText},
    {"ruby-base", Display::Inline},
    {"ruby-text-container", Display::Inline},
    {"ruby-base-container", Display::Inline},
};

const std::pair<std::string_view, Visibility> VisibilityKeywords[] = {
    {"visible", Visibility::Visible},
    {"hidden", Visibility::Hidden},
    {"collapse", Visibility::Collapse},
};

// Keeps only how white space collapses; whether lines wrap (`nowrap` against `normal`) is lost.
const std::pair<std::string_view, WhiteSpace> WhiteSpaceKeywords[] = {
    {"normal", WhiteSpace::Collapse},       {"nowrap", WhiteSpace::Collapse},
    {"pre", WhiteSpace::Preserve},          {"pre-wrap", WhiteSpace::Preserve},
    {"break-spaces", WhiteSpace::Preserve}, {"pre-line", WhiteSpace::PreserveBreaks},
};

// The longhand that `white-space` sets the collapsing part of.
const std::pair<std::string_view, WhiteSpace> WhiteSpaceCollapseKeywords[] = {
    {"collapse", WhiteSpace::Collapse},
    {"preserve", WhiteSpace::Preserve},
    {"break-spaces", WhiteSpace::Preserve},
    {"preserve-spaces", WhiteSpace::Preserve},
    {"preserve-breaks", WhiteSpace::PreserveBreaks},
};

const std::pair<std::string_view, TextTransform> TextTransformKeywords[] = {
    {"none", TextTransform::None},           {"uppercase", TextTransform::Uppercase},
    {"lowercase", TextTransform::Lowercase}, {"capitalize", TextTransform::Capitalize},
    {"math-auto", TextTransform::MathAuto},
};

// Only whether the element floats is kept.
const std::pair<std::string_view, bool> FloatKeywords[] = {
    {"none", false}, {"left", true}, {"right", true}, {"inline-start", true}, {"inline-end", true},
};

// True only for the positions that take the box out of flow.
const std::pair<std::string_view, bool> PositionKeywords[] = {
    {"static", false}, {"relative", false}, {"sticky", false}, {"absolute", true}, {"fixed", true},
};

// Keeps the earlier value when the new declaration is invalid.
template <typename Value> void assign(Declared<Value>& property, Declared<Value> declared)
{
    if (declared.kind != Declared<Value>::Absent)
        property = declared;
}

// Zero, surrogates and values past U+10FFFF become U+FFFD; for example, U+00E9 gives 0xC3 0xA9
// (0xE9 >> 6 = 3, 0xE9 & 0x3F = 0x29).
void appendUtf8(std::string& out, char32_t c)
{
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text a `content` value generates, as far as laying out white space is concerned: its
// strings (escapes resolved), and for each other part (a counter, an attribute, a quote, a
// picture) one character that is no space.
Declared<std::optional<std::string>> contentValue(std::string_view value)
{
    using Content = Declared<std::optional<std::string>>;
    // These three make no box: Set without a string.
    if (value == "none" || value == "normal" || value == "initial")
        return {Content::Set, std::nullopt};
    if (value == "inherit")
        return {Content::Inherit, {}};
    // `unset`, `revert` and `revert-layer` all give Revert here.
    if (value == "unset" || value == "revert" || value == "revert-layer")
        return {Content::Revert, {}};
    std::string text;
    // For example, `"a" counter(x) "b"` yields `a`, U+FFFC, `b`; spaces between parts add nothing.
    for (std::size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (isCssSpace(c)) {
            ++i;
        } else if (c == '"' || c == '\'') {
            // Characters are copied up to the matching quote; an unclosed string runs to the end
            // of the value.
            for (++i; i < value.size() && value[i] != c; ++i) {
                if (value[i] != '\\') {
                    text += value[i];
                    continue;
                }
                // An escape takes at most six hex digits, which is what the limit i + 7 gives.
                std::size_t hexEnd = i + 1;
                while (hexEnd < value.size() && hexEnd < i + 7 && isHexDigit(value[hexEnd]))
                    ++hexEnd;
                // Without hex digits the next character stands for itself; an escaped newline adds
                // nothing.
                if (hexEnd == i + 1) {
                    if (i + 1 < value.size() && value[i + 1] != '\n')
                        text += value[i + 1];
                    ++i;
                    continue;
                }
                // For example, `\41 ` appends `A`; six hex digits always fit in stoul's result.
                appendUtf8(text, char32_t(std::stoul(std::string(value.substr(i + 1, hexEnd - i - 1)),
                                                     nullptr, 16)));
                // One white space after the digits belongs to the escape; the loop's ++i then
                // moves past it, or past the last digit.
                i = hexEnd < value.size() && isCssSpace(value[hexEnd]) ? hexEnd : hexEnd - 1;
            }
            // Steps past the closing quote.
            ++i;
        } else {
            // A function or keyword: up to its end, brackets included.
            int depth = 0;
            for (; i < value.size() && (depth > 0 || !isCssSpace(value[i])); ++i) {
                if (value[i] == '(')
                    ++depth;
                else if (value[i] == ')')
                    --depth;
            }
            // Each function or keyword, spaces inside its brackets included, stands as one U+FFFC,
            // a character that is not a space.
            appendUtf8(text, 0xFFFC);
        }
    }
    return {Content::Set, std::move(text)};
}

template <typename Value> bool isAbsent(const Declared<Value>& declared)
{
    return declared.kind == Declared<Value>::Absent;
}

template <typename Value> void cascadeOne(Declared<Value>& property, const Declared<Value>& over)
{
    if (!isAbsent(over))
        property = over;
}

} // namespace

// Field by field; a new InlineStyle property needs a line here and in empty().
void InlineStyle::cascade(const InlineStyle& over)
{
    cascadeOne(display, over.display);
    cascadeOne(visibility, over.visibility);
    cascadeOne(whiteSpace, over.whiteSpace);
    cascadeOne(textTransform, over.textTransform);
    cascadeOne(floating, over.floating);
    cascadeOne(outOfFlow, over.outOfFlow);
    cascadeOne(content, over.content);
}

bool InlineStyle::empty() const
{
    return isAbsent(display) && isAbsent(visibility) && isAbsent(whiteSpace) && isAbsent(textTransform) &&
           isAbsent(floating) && isAbsent(outOfFlow) && isAbsent(content);
}

DeclarationBlock parseDeclarations(std::string_view declarations)
{
    DeclarationBlock block;
    const std::string css = normalized(declarations);
    forEachDeclaration(css, [&](std::string_view declaration) {
        // A piece without a colon is skipped.
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos)
            return;
        const std::string_view name = trimmed(declaration.substr(0, colon));
        std::string_view value = trimmed(declaration.substr(colon + 1));
        InlineStyle* style = &block.normal;
        // The last '!' counts as a marker only when no quote follows it, so `content: "hi!"` keeps
        // its '!'.
        const std::size_t bang = value.rfind('!');
        if (bang != std::string_view::npos && value.find_first_of("\"'", bang) == std::string_view::npos) {
            // Anything after '!' other than `important` makes the whole declaration invalid; for
            // example, `display: none !foo` is dropped.
            if (trimmed(value.substr(bang + 1)) != "important")
                return;
            value = trimmed(value.substr(0, bang));
            style = &block.important;
        }
        // A later declaration of a property, valid, replaces an earlier one of either kind.
        const auto declare = [&](auto member, auto declared) {
            // An invalid value leaves the earlier declarations of the property standing.
            if (isAbsent(declared))
                return;
            // Clearing both slots means `display:none !important; display:block` ends with Block
            // in the normal slot alone.
            block.normal.*member = {};
            block.important.*member = {};
            style->*member = declared;
        };
        // Unknown names are ignored; `white-space` and `white-space-collapse` write the same
        // field, so the later one wins.
        if (name == "display")
            declare(&InlineStyle::display, keyword(value, DisplayKeywords));
        else if (name == "visibility")
            declare(&InlineStyle::visibility, keyword(value, VisibilityKeywords));
        else if (name == "white-space")
            declare(&InlineStyle::whiteSpace, keyword(value, WhiteSpaceKeywords));
        else if (name == "white-space-collapse")
            declare(&InlineStyle::whiteSpace, keyword(value, WhiteSpaceCollapseKeywords));
        else if (name == "text-transform")
            declare(&InlineStyle::textTransform, keyword(value, TextTransformKeywords));
        else if (name == "float")
            declare(&InlineStyle::floating, keyword(value, FloatKeywords));
        else if (name == "position")
            declare(&InlineStyle::outOfFlow, keyword(value, PositionKeywords));
        else if (name == "content")
            declare(&InlineStyle::content, contentValue(value));
    });
    return block;
}

InlineStyle parseInlineStyle(std::string_view declarations)
{
    DeclarationBlock block = parseDeclarations(declarations);
    // Important declarations override normal ones of the same property.
    block.normal.cascade(block.important);
    return block.normal;
}

// The inline kinds of table, flex and grid become their block forms; None, Contents, ListItem and
// the block kinds stay; everything else, table parts and RubyText included, becomes Block.
Display blockified(Display display)
{
    switch (display) {
    case Display::InlineTable:
        return Display::Table;
    case Display::InlineFlex:
        return Display::Flex;
    case Display::InlineGrid:
        return Display::Grid;
    case Display::None:
    case Display::Contents:
    case Display::ListItem:
    case Display::Table:
    case Display::Flex:
    case Display::Grid:
        return display;
    default:
        return Display::Block;
    }
}

// TableCaption counts here, but InlineBlock, InlineTable and the table's inner parts do not.
bool isBlockLevel(Display display)
{
    switch (display) {
    case Display::Block:
    case Display::ListItem:
    case Display::Table:
    case Display::TableCaption:
    case Display::Flex:
    case Display::Grid:
        return true;
    default:
        return false;
    }
}

} // namespace orvello
