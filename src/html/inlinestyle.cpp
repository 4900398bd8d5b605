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
            i = close == std::string_view::npos ? css.size() : close + 1;
            out += ' ';
            continue;
        }
        const char c = css[i];
        if (isCssSpace(c)) {
            if (out.empty() || out.back() != ' ')
                out += ' ';
        } else {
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
    for (std::size_t i = 0; i <= css.size(); ++i) {
        const char c = i < css.size() ? css[i] : ';';
        if (quote) {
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

template <typename Value, std::size_t N>
Declared<Value> keyword(std::string_view value, const std::pair<std::string_view, Value> (&keywords)[N])
{
    if (value == "inherit")
        return {Declared<Value>::Inherit, {}};
    if (value == "initial")
        return {Declared<Value>::Initial, {}};
    for (const auto& [name, meaning] : keywords) {
        if (value == name)
            return {Declared<Value>::Set, meaning};
    }
    return {};
}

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

const std::pair<std::string_view, bool> FloatKeywords[] = {
    {"none", false}, {"left", true}, {"right", true}, {"inline-start", true}, {"inline-end", true},
};

const std::pair<std::string_view, bool> PositionKeywords[] = {
    {"static", false}, {"relative", false}, {"sticky", false}, {"absolute", true}, {"fixed", true},
};

// Keeps the earlier value when the new declaration is invalid.
template <typename Value> void assign(Declared<Value>& property, Declared<Value> declared)
{
    if (declared.kind != Declared<Value>::Absent)
        property = declared;
}

} // namespace

InlineStyle parseInlineStyle(std::string_view declarations)
{
    InlineStyle style;
    const std::string css = normalized(declarations);
    forEachDeclaration(css, [&](std::string_view declaration) {
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos)
            return;
        const std::string_view name = trimmed(declaration.substr(0, colon));
        std::string_view value = trimmed(declaration.substr(colon + 1));
        const std::size_t bang = value.rfind('!');
        if (bang != std::string_view::npos) {
            if (trimmed(value.substr(bang + 1)) != "important")
                return;
            value = trimmed(value.substr(0, bang));
        }
        // "unset" and "revert" of these properties give the value the element would have anyway.
        if (value == "unset" || value == "revert" || value == "revert-layer")
            return;
        if (name == "display")
            assign(style.display, keyword(value, DisplayKeywords));
        else if (name == "visibility")
            assign(style.visibility, keyword(value, VisibilityKeywords));
        else if (name == "white-space")
            assign(style.whiteSpace, keyword(value, WhiteSpaceKeywords));
        else if (name == "white-space-collapse")
            assign(style.whiteSpace, keyword(value, WhiteSpaceCollapseKeywords));
        else if (name == "text-transform")
            assign(style.textTransform, keyword(value, TextTransformKeywords));
        else if (name == "float")
            assign(style.floating, keyword(value, FloatKeywords));
        else if (name == "position")
            assign(style.outOfFlow, keyword(value, PositionKeywords));
    });
    return style;
}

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
