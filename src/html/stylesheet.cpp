/*
 * Reads CSS sheets into style rules tagged with cascade layers, keeping only rules inside
 * conditions that hold on one fixed 1280×720 screen. Each sheet is tokenized through MyCSS's token
 * callback into a flat list in which every bracket knows its match. readRules walks that list: it
 * evaluates @media and @supports preludes itself, recurses into their blocks, follows @import
 * through the importer, and builds a layer tree that rankLayers orders on demand. Each style
 * rule's selector text is checked for a plausible shape and lightly rewritten before being stored.
 * Total bytes, block nesting and import depth are all bounded.
 */
#include "stylesheet.h"

#include "asciicase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <mycss/mycss.h>
#include <mycss/stylesheet.h>
#include <new>

namespace orvello {

namespace {

// Beyond these a sheet is cut off: nesting deeper than any real sheet, imports that import
// themselves, and a page's sheets growing past what the parser process gives a document.
constexpr int MaxBlockDepth = 32;
constexpr int MaxImportDepth = 8;
// 64 MiB in all, over every sheet of the set, imports included.
constexpr std::size_t MaxSheetBytes = 64u << 20;

// The viewport media queries are answered for: the browser's window that the page is read in.
constexpr double ViewportWidth = 1280;
constexpr double ViewportHeight = 720;
constexpr double FontSize = 16; // an `em` in a media query

} // namespace

// begin and length are byte offsets into the sheet's text as MyCSS reports them. Non-opening
// tokens match themselves, and an opener that is never closed matches one past the last token.
struct StyleSheetSet::Token
{
    mycss_token_type_t type;
    std::size_t begin;
    std::size_t length;
    std::size_t match; // of an opening bracket or function: the index of what closes it
};

namespace {

using Token = StyleSheetSet::Token;

// noteToken reaches tokenize's vector through this pointer, which is set only while mycss_parse
// runs on this thread.
thread_local std::vector<Token>* tokensBeingRead = nullptr;

// Records every token except comments and hands each back to MyCSS unchanged.
mycss_token_t* noteToken(mycss_entry_t*, mycss_token_t* token)
{
    const mycss_token_type_t type = mycss_token_type(token);
    if (type != MyCSS_TOKEN_TYPE_COMMENT)
        tokensBeingRead->push_back({type, mycss_token_begin(token), mycss_token_length(token), 0});
    return token;
}

// Deleters, so the library and the entry are destroyed on every way out of tokenize, including the
// throws.
struct DestroyCss
{
    void operator()(mycss_t* css) const { mycss_destroy(css, true); }
    void operator()(mycss_entry_t* entry) const { mycss_entry_destroy(entry, true); }
};

// The tokens of a sheet, comments left out, each opening bracket knowing what closes it (the end
// when nothing does). A closing bracket of another kind inside a block is a token like others.
std::vector<Token> tokenize(std::string_view css)
{
    // A failure to create or initialize the parser is reported as std::bad_alloc.
    std::unique_ptr<mycss_t, DestroyCss> library(mycss_create());
    if (!library || mycss_init(library.get()) != MyCSS_STATUS_OK)
        throw std::bad_alloc();
    std::unique_ptr<mycss_entry_t, DestroyCss> entry(mycss_entry_create());
    if (!entry || mycss_entry_init(library.get(), entry.get()) != MyCSS_STATUS_OK)
        throw std::bad_alloc();
    std::vector<Token> tokens;
    tokensBeingRead = &tokens;
    mycss_entry_token_ready_callback(entry.get(), noteToken);
    mycss_parse(entry.get(), MyENCODING_UTF_8, css.data(), css.size());
    tokensBeingRead = nullptr;
    // The parse makes a style sheet object (empty: the tokens went to us) that the entry does not
    // free: 30 KB a sheet, which a parser process reading many pages would pile up.
    mycss_stylesheet_destroy(mycss_entry_stylesheet(entry.get()), true);

    // A stack of unclosed openers. A closer closes only the innermost opener, and only when their
    // kinds match, so in "( ] )" the ] is left as an ordinary token and the ) closes the (.
    std::vector<std::pair<std::size_t, mycss_token_type_t>> open; // index, the closing type
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Token& token = tokens[i];
        token.match = i;
        switch (token.type) {
        case MyCSS_TOKEN_TYPE_LEFT_CURLY_BRACKET:
            open.emplace_back(i, MyCSS_TOKEN_TYPE_RIGHT_CURLY_BRACKET);
            break;
        case MyCSS_TOKEN_TYPE_LEFT_SQUARE_BRACKET:
            open.emplace_back(i, MyCSS_TOKEN_TYPE_RIGHT_SQUARE_BRACKET);
            break;
        case MyCSS_TOKEN_TYPE_LEFT_PARENTHESIS:
        case MyCSS_TOKEN_TYPE_FUNCTION:
            open.emplace_back(i, MyCSS_TOKEN_TYPE_RIGHT_PARENTHESIS);
            break;
        case MyCSS_TOKEN_TYPE_RIGHT_CURLY_BRACKET:
        case MyCSS_TOKEN_TYPE_RIGHT_SQUARE_BRACKET:
        case MyCSS_TOKEN_TYPE_RIGHT_PARENTHESIS:
            if (!open.empty() && open.back().second == token.type) {
                tokens[open.back().first].match = i;
                open.pop_back();
            }
            break;
        default:
            break;
        }
    }
    // Openers still open at the end match tokens.size(), which range code clamps to its own end.
    for (const auto& [index, closing] : open)
        tokens[index].match = tokens.size();
    return tokens;
}

std::string_view textOf(std::string_view css, const Token& token)
{
    return css.substr(token.begin, token.length);
}

bool isSpace(const Token& token)
{
    return token.type == MyCSS_TOKEN_TYPE_WHITESPACE;
}

// The tokens of [begin, end) without white space, brackets kept (their match too).
struct TokenRange
{
    // css is the text that token offsets point into; begin and end are token indices.
    std::string_view css;
    const std::vector<Token>* tokens;
    std::size_t begin;
    std::size_t end;

    std::size_t skipSpace(std::size_t i) const
    {
        while (i < end && isSpace((*tokens)[i]))
            ++i;
        return i;
    }
    const Token& at(std::size_t i) const { return (*tokens)[i]; }
    bool isIdent(std::size_t i, std::string_view name) const
    {
        return i < end && at(i).type == MyCSS_TOKEN_TYPE_IDENT &&
               equalsIgnoringAsciiCase(textOf(css, at(i)), name);
    }
    // The end of the bracket or function opened at i, within the range.
    std::size_t closeOf(std::size_t i) const { return std::min(at(i).match, end); }
};

// A length, resolution or ratio in a media feature, in px, dppx or as a number.
std::optional<double> mediaValue(const TokenRange& range, std::size_t& i)
{
    // Reads a number or dimension at i, converts it to px, dppx or a plain number using the fixed
    // viewport and font size, and moves i past it.
    i = range.skipSpace(i);
    if (i >= range.end)
        return std::nullopt;
    const Token& token = range.at(i);
    std::string_view text = textOf(range.css, token);
    if (token.type != MyCSS_TOKEN_TYPE_NUMBER && token.type != MyCSS_TOKEN_TYPE_DIMENSION)
        return std::nullopt;
    // The numeric prefix is found by hand: digits, signs, dots, and an e only when a digit
    // follows. So "2em" keeps em as its unit, while "1e3px" reads 1e3.
    std::size_t numberEnd = 0;
    while (numberEnd < text.size() &&
           ((text[numberEnd] >= '0' && text[numberEnd] <= '9') || text[numberEnd] == '.' ||
            text[numberEnd] == '-' || text[numberEnd] == '+' ||
            ((text[numberEnd] == 'e' || text[numberEnd] == 'E') && numberEnd + 1 < text.size() &&
             (text[numberEnd + 1] >= '0' && text[numberEnd + 1] <= '9'))))
        ++numberEnd;
    double number = 0;
    // from_chars does not accept a leading +, so it is cut off: "+1.5" parses as 1.5.
    const std::string digits(text.substr(text[0] == '+' ? 1 : 0, numberEnd - (text[0] == '+' ? 1 : 0)));
    if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc())
        return std::nullopt;
    ++i;
    const std::string_view unit = text.substr(numberEnd);
    // "48em" gives 48 × 16 = 768; "2dppx" and "192dpi" both give 2.
    static constexpr std::pair<std::string_view, double> Units[] = {
        {"", 1},
        {"px", 1},
        {"em", FontSize},
        {"rem", FontSize},
        {"ex", FontSize / 2},
        {"ch", FontSize / 2},
        {"vw", ViewportWidth / 100},
        {"vh", ViewportHeight / 100},
        {"vmin", ViewportHeight / 100},
        {"vmax", ViewportWidth / 100},
        {"in", 96},
        {"cm", 96 / 2.54},
        {"mm", 96 / 25.4},
        {"q", 96 / 101.6},
        {"pt", 96.0 / 72},
        {"pc", 16},
        {"dppx", 1},
        {"x", 1},
        {"dpi", 1.0 / 96},
        {"dpcm", 2.54 / 96},
    };
    for (const auto& [name, factor] : Units) {
        if (equalsIgnoringAsciiCase(unit, name)) {
            number *= factor;
            // A ratio: number / number.
            std::size_t slash = range.skipSpace(i);
            // Only a unitless number starts a ratio: "16/9" gives about 1.78, and a zero or
            // missing denominator fails the whole value.
            if (unit.empty() && slash < range.end && range.at(slash).type == MyCSS_TOKEN_TYPE_DELIM &&
                textOf(range.css, range.at(slash)) == "/") {
                std::size_t denominatorAt = slash + 1;
                const std::optional<double> denominator = mediaValue(range, denominatorAt);
                if (!denominator || *denominator == 0)
                    return std::nullopt;
                i = denominatorAt;
                return number / *denominator;
            }
            return number;
        }
    }
    return std::nullopt;
}

// The value of a media feature on the screen the page is read on; nothing for a feature this
// program does not know (which makes the query false, as an unknown feature does).
struct FeatureValue
{
    std::optional<double> number;
    std::string_view keyword; // for the discrete features
};

// Numbers are looked up first, then keywords; names reach here with any min- or max- already
// stripped.
std::optional<FeatureValue> featureValue(std::string_view name)
{
    static constexpr std::pair<std::string_view, double> Numbers[] = {
        {"width", ViewportWidth},
        {"height", ViewportHeight},
        {"device-width", ViewportWidth},
        {"device-height", ViewportHeight},
        {"aspect-ratio", ViewportWidth / ViewportHeight},
        {"device-aspect-ratio", ViewportWidth / ViewportHeight},
        {"resolution", 1},
        {"-webkit-device-pixel-ratio", 1},
        {"color", 8},
        {"color-index", 0},
        {"monochrome", 0},
        {"grid", 0},
    };
    static constexpr std::pair<std::string_view, std::string_view> Keywords[] = {
        {"orientation", "landscape"},
        {"prefers-color-scheme", "light"},
        {"prefers-reduced-motion", "no-preference"},
        {"prefers-contrast", "no-preference"},
        {"prefers-reduced-transparency", "no-preference"},
        {"forced-colors", "none"},
        {"inverted-colors", "none"},
        {"hover", "hover"},
        {"any-hover", "hover"},
        {"pointer", "fine"},
        {"any-pointer", "fine"},
        {"scripting", "none"},
        {"update", "fast"},
        {"display-mode", "browser"},
        {"color-gamut", "srgb"},
        {"dynamic-range", "standard"},
        {"overflow-block", "scroll"},
        {"overflow-inline", "scroll"},
    };
    for (const auto& [feature, value] : Numbers) {
        if (equalsIgnoringAsciiCase(name, feature))
            return FeatureValue{value, {}};
    }
    for (const auto& [feature, value] : Keywords) {
        if (equalsIgnoringAsciiCase(name, feature))
            return FeatureValue{std::nullopt, value};
    }
    return std::nullopt;
}

bool compare(double left, std::string_view op, double right)
{
    // The tolerance keeps rounding from telling apart values computed different ways, such as a
    // written 16/9 and the viewport's 1280/720.
    constexpr double Tolerance = 1e-9;
    if (op == "<")
        return left < right - Tolerance;
    if (op == "<=")
        return left <= right + Tolerance;
    if (op == ">")
        return left > right + Tolerance;
    if (op == ">=")
        return left >= right - Tolerance;
    // Any op other than the four inequalities, "=" included, tests for equality within the
    // tolerance.
    return std::abs(left - right) <= Tolerance;
}

// A comparison operator at i (`<`, `<=`, `>`, `>=`, `=`), moving past it.
std::string comparison(const TokenRange& range, std::size_t& i)
{
    // Takes at most two characters from < > =, so "<=" is one op. When no such character is found
    // the result is empty, which every caller rejects.
    std::string op;
    i = range.skipSpace(i);
    while (i < range.end && range.at(i).type == MyCSS_TOKEN_TYPE_DELIM && op.size() < 2) {
        const std::string_view c = textOf(range.css, range.at(i));
        if (c != "<" && c != ">" && c != "=")
            break;
        op += c;
        ++i;
    }
    return op;
}

// `( feature )`, `( feature : value )` or a range `( value op feature op value )`, the
// parentheses at [open, close].
bool mediaFeatureHolds(const TokenRange& outer, std::size_t open, std::size_t close)
{
    // The inner range covers only the tokens strictly between the parentheses.
    const TokenRange range{outer.css, outer.tokens, open + 1, close};
    std::size_t i = range.skipSpace(range.begin);
    if (i >= range.end)
        return false;
    if (range.at(i).type == MyCSS_TOKEN_TYPE_IDENT) {
        std::string_view name = textOf(range.css, range.at(i));
        std::size_t next = range.skipSpace(i + 1);
        std::string_view prefix;
        // (min-width: 600px) is read as width >= 600; prefix keeps "min" or "max".
        if (startsWithIgnoringAsciiCase(name, "min-") || startsWithIgnoringAsciiCase(name, "max-")) {
            prefix = name.substr(0, 3);
            name.remove_prefix(4);
        }
        const std::optional<FeatureValue> actual = featureValue(name);
        if (!actual)
            return false;
        if (next >= range.end) // a boolean feature
            return prefix.empty() && (actual->number ? *actual->number != 0 : actual->keyword != "none");
        if (range.at(next).type == MyCSS_TOKEN_TYPE_COLON) {
            std::size_t valueAt = next + 1;
            if (actual->number) {
                const std::optional<double> wanted = mediaValue(range, valueAt);
                if (!wanted || range.skipSpace(valueAt) != range.end)
                    return false;
                return compare(*actual->number,
                               prefix.empty()                           ? "="
                               : equalsIgnoringAsciiCase(prefix, "min") ? ">="
                                                                        : "<=",
                               *wanted);
            }
            // A discrete feature needs exactly one token after the colon, matched ignoring ASCII
            // case: (orientation: landscape) holds and (orientation: portrait) does not.
            valueAt = range.skipSpace(valueAt);
            return prefix.empty() && valueAt < range.end && range.skipSpace(valueAt + 1) == range.end &&
                   equalsIgnoringAsciiCase(textOf(range.css, range.at(valueAt)), actual->keyword);
        }
        // `feature op value`
        const std::string op = comparison(range, next);
        const std::optional<double> wanted = mediaValue(range, next);
        // The range form needs an op, no prefix, a numeric feature and nothing after the value, so
        // (width >= 600px) holds for 1280.
        return !op.empty() && prefix.empty() && actual->number && wanted &&
               range.skipSpace(next) == range.end && compare(*actual->number, op, *wanted);
    }
    // `value op feature [op value]`
    const std::optional<double> low = mediaValue(range, i);
    const std::string firstOp = comparison(range, i);
    i = range.skipSpace(i);
    if (!low || firstOp.empty() || i >= range.end || range.at(i).type != MyCSS_TOKEN_TYPE_IDENT)
        return false;
    const std::optional<FeatureValue> actual = featureValue(textOf(range.css, range.at(i)));
    if (!actual || !actual->number || !compare(*low, firstOp, *actual->number))
        return false;
    ++i;
    // A single comparison such as (600px < width) is already complete.
    if (range.skipSpace(i) == range.end)
        return true;
    const std::string secondOp = comparison(range, i);
    const std::optional<double> high = mediaValue(range, i);
    return !secondOp.empty() && high && range.skipSpace(i) == range.end &&
           compare(*actual->number, secondOp, *high);
}

// A condition of features joined by `and` or `or`, or negated by `not`, from i to the range's end.
bool mediaConditionHolds(const TokenRange& range, std::size_t i, int depth)
{
    i = range.skipSpace(i);
    // The depth bound limits recursion through nested parentheses. A condition must be
    // parenthesized groups joined by and or or; anything else makes it false.
    if (depth > MaxBlockDepth || i >= range.end)
        return false;
    const bool negated = range.isIdent(i, "not");
    if (negated)
        i = range.skipSpace(i + 1);
    std::optional<bool> result;
    bool conjunction = true;
    while (i < range.end) {
        if (range.at(i).type != MyCSS_TOKEN_TYPE_LEFT_PARENTHESIS)
            return false;
        const std::size_t close = range.closeOf(i);
        // A parenthesis that holds a condition, or a feature.
        const std::size_t inner = range.skipSpace(i + 1);
        bool holds = false;
        // A group that begins with another group or with not is a nested condition, read over the
        // tokens inside the parentheses.
        if (inner < close &&
            (range.at(inner).type == MyCSS_TOKEN_TYPE_LEFT_PARENTHESIS || range.isIdent(inner, "not")))
            holds = mediaConditionHolds(TokenRange{range.css, range.tokens, i + 1, close}, i + 1, depth + 1);
        else
            holds = mediaFeatureHolds(range, i, close);
        // Groups fold left to right with no precedence: (a) or (b) and (c) is ((a) or (b)) and
        // (c).
        result = !result ? holds : conjunction ? (*result && holds) : (*result || holds);
        i = range.skipSpace(close + 1);
        if (i >= range.end)
            break;
        if (range.isIdent(i, "and"))
            conjunction = true;
        else if (range.isIdent(i, "or"))
            conjunction = false;
        else
            return false;
        i = range.skipSpace(i + 1);
    }
    // not, allowed only at the start, negates the folded result; a condition with no group is
    // false.
    return result && *result != negated;
}

// Only the types all and screen match, so print and not screen are false while not print is true.
// A query that starts with ( is a bare condition.
bool mediaQueryHolds(const TokenRange& range)
{
    std::size_t i = range.skipSpace(range.begin);
    if (i >= range.end)
        return false;
    if (range.at(i).type == MyCSS_TOKEN_TYPE_LEFT_PARENTHESIS)
        return mediaConditionHolds(range, i, 0);
    bool negated = false;
    if (range.isIdent(i, "not") || range.isIdent(i, "only")) {
        negated = range.isIdent(i, "not");
        i = range.skipSpace(i + 1);
    }
    if (i >= range.end || range.at(i).type != MyCSS_TOKEN_TYPE_IDENT)
        return false;
    const std::string_view type = textOf(range.css, range.at(i));
    bool holds = equalsIgnoringAsciiCase(type, "all") || equalsIgnoringAsciiCase(type, "screen");
    i = range.skipSpace(i + 1);
    if (i < range.end) {
        // Anything after the type other than and makes the query false, even under not, since this
        // returns before the negation.
        if (!range.isIdent(i, "and"))
            return false;
        holds = holds && mediaConditionHolds(range, i + 1, 0);
    }
    return holds != negated;
}

// An empty list holds. Top-level commas split the list, with bracketed groups skipped whole so
// their commas don't split it, and the list holds when any query does; the loop runs to i == end
// to test the last query.
bool mediaQueryListHolds(const TokenRange& range)
{
    if (range.skipSpace(range.begin) >= range.end)
        return true;
    std::size_t start = range.begin;
    for (std::size_t i = range.begin; i <= range.end; ++i) {
        if (i < range.end && range.at(i).type != MyCSS_TOKEN_TYPE_COMMA) {
            if (range.at(i).match > i)
                i = range.closeOf(i);
            continue;
        }
        if (mediaQueryHolds(TokenRange{range.css, range.tokens, start, i}))
            return true;
        start = i + 1;
    }
    return false;
}

// Whether the declaration `( name : value )` is one the browser knows: this program knows its own
// properties' values; of the rest it takes any but another engine's prefixed ones.
bool declarationSupported(std::string_view declaration)
{
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view name = declaration.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n'))
        name.remove_suffix(1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.front() == '\n'))
        name.remove_prefix(1);
    // Names with another engine's prefix are unsupported, so @supports (-moz-appearance: none)
    // fails while -webkit- names pass.
    if (name.empty() || startsWithIgnoringAsciiCase(name, "-moz-") ||
        startsWithIgnoringAsciiCase(name, "-ms-") || startsWithIgnoringAsciiCase(name, "-o-"))
        return false;
    // For the properties in Ours, support means parseDeclarations keeps at least one declaration
    // from the text.
    const DeclarationBlock block = parseDeclarations(declaration);
    static constexpr std::string_view Ours[] = {
        "display",        "visibility", "white-space", "white-space-collapse",
        "text-transform", "float",      "position",    "content"};
    if (std::ranges::any_of(Ours, [&](std::string_view own) { return equalsIgnoringAsciiCase(name, own); }))
        return !block.normal.empty() || !block.important.empty();
    return true;
}

bool supportsConditionHolds(const TokenRange& range, std::size_t i, int depth)
{
    i = range.skipSpace(i);
    if (depth > MaxBlockDepth || i >= range.end)
        return false;
    // Evaluates one group at at and sets next to the first token after it. A selector() function
    // counts as supported without its selector being looked at; any other function counts as
    // unsupported.
    const auto inParens = [&](std::size_t at, std::size_t& next) -> bool {
        const Token& token = range.at(at);
        const std::size_t close = range.closeOf(at);
        next = range.skipSpace(close + 1);
        if (token.type == MyCSS_TOKEN_TYPE_FUNCTION)
            return equalsIgnoringAsciiCase(textOf(range.css, token), "selector");
        if (token.type != MyCSS_TOKEN_TYPE_LEFT_PARENTHESIS)
            return false;
        const std::size_t inner = range.skipSpace(at + 1);
        if (inner < close &&
            (range.at(inner).type == MyCSS_TOKEN_TYPE_LEFT_PARENTHESIS ||
             range.at(inner).type == MyCSS_TOKEN_TYPE_FUNCTION || range.isIdent(inner, "not")))
            return supportsConditionHolds(TokenRange{range.css, range.tokens, at + 1, close}, at + 1,
                                          depth + 1);
        // A group that is empty or never closed (match one past the last token) is false;
        // otherwise its source between the parentheses is tested as a declaration.
        if (inner >= close || close >= range.tokens->size())
            return false;
        const std::size_t from = range.at(inner).begin;
        return declarationSupported(range.css.substr(from, range.at(close).begin - from));
    };
    std::size_t next = i;
    if (range.isIdent(i, "not")) {
        i = range.skipSpace(i + 1);
        // not takes exactly one group, with nothing after it.
        return i < range.end && !inParens(i, next) && next >= range.end;
    }
    bool result = inParens(i, next);
    // As in media conditions, and and or fold left to right without precedence; a dangling
    // operator makes the condition false.
    while (next < range.end) {
        const bool conjunction = range.isIdent(next, "and");
        if (!conjunction && !range.isIdent(next, "or"))
            return false;
        i = range.skipSpace(next + 1);
        if (i >= range.end)
            return false;
        const bool holds = inParens(i, next);
        result = conjunction ? result && holds : result || holds;
    }
    return result;
}

// The names of a layer, dotted (`a.b`), from i; empty when there are none or they are invalid.
std::vector<std::string_view> layerNames(const TokenRange& range, std::size_t& i)
{
    std::vector<std::string_view> names;
    i = range.skipSpace(i);
    while (i < range.end && range.at(i).type == MyCSS_TOKEN_TYPE_IDENT) {
        names.push_back(textOf(range.css, range.at(i)));
        ++i;
        if (i < range.end && range.at(i).type == MyCSS_TOKEN_TYPE_DELIM &&
            textOf(range.css, range.at(i)) == ".") {
            ++i;
            continue;
        }
        break;
    }
    // i ends past trailing space, on the next token: a comma, the end, or whatever follows the
    // names.
    i = range.skipSpace(i);
    return names;
}

// A state of the page that only its use brings about, which the selector parser does not know.
bool isUnusedState(std::string_view name)
{
    static constexpr std::string_view States[] = {
        "focus-within",  "focus-visible", "user-valid",
        "user-invalid",  "autofill",      "-webkit-autofill",
        "modal",         "popover-open",  "playing",
        "paused",        "fullscreen",    "picture-in-picture",
        "target-within", "local-link",    "active-view-transition",
    };
    return std::ranges::any_of(States,
                               [&](std::string_view state) { return equalsIgnoringAsciiCase(name, state); });
}

// Whether a rule's selector list is made as selectors are made, from its tokens: only such are
// handed to MyCSS's selector parser, which crashes or never returns on some junk (`[a|]]`).
// Namespaces (`|`) are not taken at all. What passes may still be invalid for other reasons
// (an unknown pseudo-class), which the cascade finds in what the parser makes of it.
class SelectorShape
{
public:
    // Keeps only a reference to the range, which must outlive each use.
    explicit SelectorShape(const TokenRange& range) : m_range(range) {}

    // Selectors between i and end, separated by commas; relative lets each one start with a
    // combinator, as inside :has().
    bool list(std::size_t i, std::size_t end, bool relative, int depth) const
    {
        if (depth > MaxBlockDepth)
            return false;
        for (;;) {
            if (!complex(i, end, relative, depth))
                return false;
            if (i >= end)
                return true;
            // complex stops only at end or at a comma. After a trailing comma the next compound is
            // empty, which fails.
            ++i; // the comma
        }
    }

private:
    bool delim(std::size_t i, std::string_view text) const
    {
        return m_range.at(i).type == MyCSS_TOKEN_TYPE_DELIM && textOf(m_range.css, m_range.at(i)) == text;
    }
    bool isCombinator(std::size_t i) const { return delim(i, ">") || delim(i, "+") || delim(i, "~"); }
    std::size_t skipSpace(std::size_t i, std::size_t end) const
    {
        while (i < end && isSpace(m_range.at(i)))
            ++i;
        return i;
    }

    // One selector, to a comma or the end; `i` ends on the comma.
    bool complex(std::size_t& i, std::size_t end, bool relative, int depth) const
    {
        i = skipSpace(i, end);
        if (relative && i < end && isCombinator(i))
            i = skipSpace(i + 1, end);
        for (;;) {
            if (!compound(i, end, depth))
                return false;
            const std::size_t afterSpace = skipSpace(i, end);
            if (afterSpace >= end || m_range.at(afterSpace).type == MyCSS_TOKEN_TYPE_COMMA) {
                i = afterSpace;
                return true;
            }
            // A combinator may have space around it, and space alone is the descendant combinator.
            // Two parts with nothing between them fail, which rejects tokens that compound stops
            // at, such as a lone |.
            if (isCombinator(afterSpace))
                i = skipSpace(afterSpace + 1, end);
            else if (afterSpace > i)
                i = afterSpace; // a descendant
            else
                return false;
        }
    }

    // An optional type or *, then any number of id, class, attribute and pseudo parts; at least
    // one token must be taken.
    bool compound(std::size_t& i, std::size_t end, int depth) const
    {
        bool any = false;
        if (i < end && (m_range.at(i).type == MyCSS_TOKEN_TYPE_IDENT || delim(i, "*"))) {
            ++i;
            any = true;
        }
        while (i < end) {
            const Token& token = m_range.at(i);
            if (token.type == MyCSS_TOKEN_TYPE_HASH) {
                const std::string_view name = textOf(m_range.css, token);
                // A hash whose name starts with a digit is not an id selector, so #1a is rejected.
                if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
                    return false;
                ++i;
            } else if (delim(i, ".")) {
                if (i + 1 >= end || m_range.at(i + 1).type != MyCSS_TOKEN_TYPE_IDENT)
                    return false;
                i += 2;
            } else if (token.type == MyCSS_TOKEN_TYPE_LEFT_SQUARE_BRACKET) {
                // The attribute's ] must lie within this selector's range; an unclosed [ clamps to
                // the range end and fails.
                if (!attribute(i + 1, m_range.closeOf(i)) || m_range.closeOf(i) >= end)
                    return false;
                i = m_range.closeOf(i) + 1;
            } else if (token.type == MyCSS_TOKEN_TYPE_COLON) {
                ++i;
                if (i < end && m_range.at(i).type == MyCSS_TOKEN_TYPE_COLON)
                    ++i; // a pseudo-element
                if (i >= end)
                    return false;
                if (m_range.at(i).type == MyCSS_TOKEN_TYPE_IDENT) {
                    ++i;
                } else if (m_range.at(i).type == MyCSS_TOKEN_TYPE_FUNCTION) {
                    const std::size_t close = m_range.closeOf(i);
                    // A functional pseudo needs its ) inside the range and arguments of a shape it
                    // knows.
                    if (close >= end ||
                        !functionArguments(textOf(m_range.css, m_range.at(i)), i + 1, close, depth))
                        return false;
                    i = close + 1;
                } else {
                    return false;
                }
            } else {
                break;
            }
            any = true;
        }
        return any;
    }

    // `[name]`, `[name op value]`, `[name op value i]`, between the brackets.
    bool attribute(std::size_t i, std::size_t end) const
    {
        // Accepts a name alone, or a name, a matcher, an identifier or string and an optional i or
        // s flag, with nothing left over; [a=] fails because the value is missing.
        i = skipSpace(i, end);
        if (i >= end || m_range.at(i).type != MyCSS_TOKEN_TYPE_IDENT)
            return false;
        i = skipSpace(i + 1, end);
        if (i >= end)
            return true;
        switch (m_range.at(i).type) {
        case MyCSS_TOKEN_TYPE_INCLUDE_MATCH:
        case MyCSS_TOKEN_TYPE_DASH_MATCH:
        case MyCSS_TOKEN_TYPE_PREFIX_MATCH:
        case MyCSS_TOKEN_TYPE_SUFFIX_MATCH:
        case MyCSS_TOKEN_TYPE_SUBSTRING_MATCH:
            break;
        default:
            if (!delim(i, "="))
                return false;
        }
        i = skipSpace(i + 1, end);
        if (i >= end ||
            (m_range.at(i).type != MyCSS_TOKEN_TYPE_IDENT && m_range.at(i).type != MyCSS_TOKEN_TYPE_STRING))
            return false;
        i = skipSpace(i + 1, end);
        if (i < end && (m_range.isIdent(i, "i") || m_range.isIdent(i, "s")))
            i = skipSpace(i + 1, end);
        return i == end;
    }

    bool functionArguments(std::string_view name, std::size_t i, std::size_t end, int depth) const
    {
        // Selector-list functions recurse through list, with relative selectors only for :has().
        // nth- functions take numbers, dimensions, identifiers and signs, and accept "of" with a
        // selector list after at least one of them, as in :nth-child(2n+1 of .x). lang() and dir()
        // take identifiers, strings and commas. Any other function fails.
        for (const std::string_view selectors : {"not", "is", "where", "matches", "current", "has"}) {
            if (equalsIgnoringAsciiCase(name, selectors))
                return list(i, end, selectors == "has", depth + 1);
        }
        if (startsWithIgnoringAsciiCase(name, "nth-")) {
            bool any = false;
            for (; i < end; ++i) {
                const Token& token = m_range.at(i);
                if (m_range.isIdent(i, "of"))
                    return any && list(i + 1, end, false, depth + 1);
                const bool allowed = isSpace(token) || token.type == MyCSS_TOKEN_TYPE_NUMBER ||
                                     token.type == MyCSS_TOKEN_TYPE_DIMENSION ||
                                     token.type == MyCSS_TOKEN_TYPE_IDENT || delim(i, "+") || delim(i, "-");
                if (!allowed)
                    return false;
                any = any || !isSpace(token);
            }
            return any;
        }
        if (equalsIgnoringAsciiCase(name, "lang") || equalsIgnoringAsciiCase(name, "dir")) {
            bool any = false;
            for (; i < end; ++i) {
                const Token& token = m_range.at(i);
                if (!isSpace(token) && token.type != MyCSS_TOKEN_TYPE_IDENT &&
                    token.type != MyCSS_TOKEN_TYPE_STRING && token.type != MyCSS_TOKEN_TYPE_COMMA)
                    return false;
                any = any || token.type == MyCSS_TOKEN_TYPE_IDENT || token.type == MyCSS_TOKEN_TYPE_STRING;
            }
            return any;
        }
        return false;
    }

    const TokenRange& m_range;
};
} // namespace

StyleSheetSet::StyleSheetSet(Importer importer) : m_importer(std::move(importer))
{
    // Layer 0 is the root and stands for rules in no layer; every other layer is made below it.
    m_layers.push_back({{}, 0, {}});
}

void StyleSheetSet::addSheet(std::string_view css, std::string_view address)
{
    // A sheet that would take the set past MaxSheetBytes is skipped whole. m_sheetBytes never
    // exceeds the limit, so the subtraction cannot wrap.
    if (css.size() > MaxSheetBytes - m_sheetBytes)
        return;
    m_sheetBytes += css.size();
    const std::vector<Token> tokens = tokenize(css);
    readRules(css, tokens, 0, tokens.size(), 0, 0, address, 0);
    // Reading may have made layers, so the ranks are cleared and layerRank computes them again.
    m_ranks.clear();
}

std::uint32_t StyleSheetSet::layerNamed(std::uint32_t parent, std::string_view name)
{
    // Finds a child of parent with exactly this name (case-sensitive) or makes one, so repeated
    // mentions share a layer.
    for (const std::uint32_t child : m_layers[parent].children) {
        if (m_layers[child].name == name)
            return child;
    }
    const std::uint32_t layer = anonymousLayer(parent);
    m_layers[layer].name = name;
    return layer;
}

std::uint32_t StyleSheetSet::anonymousLayer(std::uint32_t parent)
{
    // Always a new layer, appended as parent's last child, so it ranks after the children that
    // parent already had.
    const auto layer = std::uint32_t(m_layers.size());
    m_layers.push_back({{}, parent, {}});
    m_layers[parent].children.push_back(layer);
    return layer;
}

void StyleSheetSet::rankLayers() const
{
    // A layer comes after the layers inside it, and after the layers before it; the rules in no
    // layer (the root) come last. Iterative: layers may nest as deeply as the sheets do.
    m_ranks.assign(m_layers.size(), 0);
    std::uint32_t next = 0;
    // Post-order walk with an explicit stack of (layer, next child index): a layer is ranked once
    // all its children are. With root children a and b, and a holding x, the ranks are a.x 0, a 1,
    // b 2, root 3.
    std::vector<std::pair<std::uint32_t, std::size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        auto& [layer, child] = stack.back();
        if (child < m_layers[layer].children.size()) {
            const std::uint32_t inner = m_layers[layer].children[child++];
            stack.emplace_back(inner, 0);
            continue;
        }
        m_ranks[layer] = next++;
        stack.pop_back();
    }
}

std::uint32_t StyleSheetSet::layerRank(std::uint32_t layer) const
{
    // Ranks are computed on first use after any layer was added.
    if (m_ranks.size() != m_layers.size())
        rankLayers();
    return m_ranks[layer];
}

void StyleSheetSet::readRules(std::string_view css, const std::vector<Token>& tokens, std::size_t begin,
                              std::size_t end, std::uint32_t layer, int depth, std::string_view address,
                              int importDepth)
{
    // Reads tokens [begin, end) into m_rules in the given layer. depth counts nested blocks within
    // one sheet; importDepth counts sheets reached through imports.
    if (depth > MaxBlockDepth)
        return;
    // @import counts only before any other rule at a sheet's top level; whitespace, CDO/CDC and
    // @charset leave it allowed.
    bool importsAllowed = depth == 0;
    std::size_t i = begin;
    while (i < end) {
        const Token& token = tokens[i];
        if (isSpace(token) || token.type == MyCSS_TOKEN_TYPE_CDO || token.type == MyCSS_TOKEN_TYPE_CDC) {
            ++i;
            continue;
        }
        // The prelude runs to a `{` or, for an at-rule, a `;`.
        const bool atRule = token.type == MyCSS_TOKEN_TYPE_AT_KEYWORD;
        std::size_t preludeEnd = atRule ? i + 1 : i;
        while (preludeEnd < end && tokens[preludeEnd].type != MyCSS_TOKEN_TYPE_LEFT_CURLY_BRACKET &&
               !(atRule && tokens[preludeEnd].type == MyCSS_TOKEN_TYPE_SEMICOLON)) {
            // Bracketed groups are skipped whole, so a { or ; inside (…) or […] does not end the
            // prelude.
            preludeEnd =
                tokens[preludeEnd].match > preludeEnd ? std::min(tokens[preludeEnd].match, end) : preludeEnd;
            ++preludeEnd;
        }
        const bool hasBlock =
            preludeEnd < end && tokens[preludeEnd].type == MyCSS_TOKEN_TYPE_LEFT_CURLY_BRACKET;
        const std::size_t blockEnd = hasBlock ? std::min(tokens[preludeEnd].match, end) : preludeEnd;
        // Without a block, blockEnd is the ; or the end, so next is the first token after the
        // rule.
        const std::size_t next = blockEnd + 1;
        const TokenRange prelude{css, &tokens, atRule ? i + 1 : i, preludeEnd};
        if (!atRule) {
            importsAllowed = false;
            if (hasBlock) {
                const std::size_t from = tokens[i].begin;
                // A hash token begins after its `#`, a string after its quote: the selector's
                // text is cut from the source.
                const bool prefixed =
                    tokens[i].type == MyCSS_TOKEN_TYPE_STRING || tokens[i].type == MyCSS_TOKEN_TYPE_HASH;
                const std::size_t selectorBegin = prefixed && from > 0 ? from - 1 : from;
                const std::size_t bodyBegin = tokens[preludeEnd].begin + 1;
                // An unclosed block runs to the end of the text.
                const std::size_t bodyEnd = blockEnd < tokens.size() ? tokens[blockEnd].begin : css.size();
                StyleRule rule;
                rule.declarations = parseDeclarations(css.substr(bodyBegin, bodyEnd - bodyBegin));
                // A rule with no declarations left after parsing is dropped before its selector is
                // even checked.
                if ((!rule.declarations.normal.empty() || !rule.declarations.important.empty()) &&
                    SelectorShape(prelude).list(i, preludeEnd, false, 0)) {
                    // `:is()` and `:where()` are read by the selector parser as `:matches()` and
                    // `:current()`, which it knows (see cascade.cpp); the states it does not
                    // know, which never hold on a page nobody uses, as `:hover`, which never
                    // holds either and counts the same.
                    std::string selectors;
                    std::size_t copied = selectorBegin;
                    for (std::size_t t = i; t < preludeEnd; ++t) {
                        const std::string_view name = textOf(css, tokens[t]);
                        std::string_view renamed;
                        if (tokens[t].type == MyCSS_TOKEN_TYPE_FUNCTION &&
                            equalsIgnoringAsciiCase(name, "is"))
                            renamed = "matches";
                        else if (tokens[t].type == MyCSS_TOKEN_TYPE_FUNCTION &&
                                 equalsIgnoringAsciiCase(name, "where"))
                            renamed = "current";
                        else if (tokens[t].type == MyCSS_TOKEN_TYPE_IDENT && t > i &&
                                 tokens[t - 1].type == MyCSS_TOKEN_TYPE_COLON &&
                                 !(t > i + 1 && tokens[t - 2].type == MyCSS_TOKEN_TYPE_COLON) &&
                                 isUnusedState(name))
                            renamed = "hover";
                        if (renamed.empty())
                            continue;
                        // The source up to each renamed token is copied as it is, so ":is(a)
                        // :focus-within" becomes ":matches(a) :hover".
                        selectors.append(css.substr(copied, tokens[t].begin - copied));
                        selectors.append(renamed);
                        copied = tokens[t].begin + tokens[t].length;
                    }
                    // The selector text ends where the block's { begins.
                    selectors.append(css.substr(copied, tokens[preludeEnd].begin - copied));
                    rule.selectors = std::move(selectors);
                    rule.layer = layer;
                    m_rules.push_back(std::move(rule));
                }
            }
            i = next;
            continue;
        }
        const std::string_view name = textOf(css, token);
        // @import takes a url or string, then optionally layer or layer(name), supports(…) and a
        // media query list; the conditions must all hold for the imported sheet to be read.
        if (equalsIgnoringAsciiCase(name, "import") && importsAllowed && !hasBlock) {
            std::size_t at = prelude.skipSpace(prelude.begin);
            std::optional<std::string_view> url;
            if (at < prelude.end &&
                (tokens[at].type == MyCSS_TOKEN_TYPE_URL || tokens[at].type == MyCSS_TOKEN_TYPE_STRING)) {
                url = textOf(css, tokens[at]);
            } else if (at < prelude.end && tokens[at].type == MyCSS_TOKEN_TYPE_FUNCTION &&
                       equalsIgnoringAsciiCase(textOf(css, tokens[at]), "url")) {
                const std::size_t inner = prelude.skipSpace(at + 1);
                if (inner < prelude.end && tokens[inner].type == MyCSS_TOKEN_TYPE_STRING)
                    url = textOf(css, tokens[inner]);
                at = prelude.closeOf(at);
            }
            // Without a url, at moves to the end and nothing is imported.
            at = url ? prelude.skipSpace(at + 1) : prelude.end;
            std::uint32_t importLayer = layer;
            // A bare layer puts the import in a new anonymous layer under the current one;
            // layer(a.b) puts it in a named one, made as needed.
            if (prelude.isIdent(at, "layer")) {
                importLayer = anonymousLayer(layer);
                at = prelude.skipSpace(at + 1);
            } else if (at < prelude.end && tokens[at].type == MyCSS_TOKEN_TYPE_FUNCTION &&
                       equalsIgnoringAsciiCase(textOf(css, tokens[at]), "layer")) {
                std::size_t nameAt = at + 1;
                importLayer = layer;
                for (const std::string_view layerName :
                     layerNames(TokenRange{css, &tokens, at + 1, prelude.closeOf(at)}, nameAt))
                    importLayer = layerNamed(importLayer, layerName);
                at = prelude.skipSpace(prelude.closeOf(at) + 1);
            }
            bool applies = true;
            if (at < prelude.end && tokens[at].type == MyCSS_TOKEN_TYPE_FUNCTION &&
                equalsIgnoringAsciiCase(textOf(css, tokens[at]), "supports")) {
                applies =
                    supportsConditionHolds(TokenRange{css, &tokens, at + 1, prelude.closeOf(at)}, at + 1, 0);
                at = prelude.skipSpace(prelude.closeOf(at) + 1);
            }
            applies = applies && mediaQueryListHolds(TokenRange{css, &tokens, at, prelude.end});
            if (url && applies && m_importer && importDepth < MaxImportDepth) {
                // The importer gets the url as written and this sheet's address. The imported text
                // counts toward the same byte limit and is read at block depth 0, where its own
                // leading @imports are allowed.
                if (std::optional<Imported> imported = m_importer(*url, address)) {
                    if (imported->text.size() <= MaxSheetBytes - m_sheetBytes) {
                        m_sheetBytes += imported->text.size();
                        const std::vector<Token> importedTokens = tokenize(imported->text);
                        readRules(imported->text, importedTokens, 0, importedTokens.size(), importLayer, 0,
                                  imported->address, importDepth + 1);
                    }
                }
            }
        } else if (equalsIgnoringAsciiCase(name, "layer")) {
            std::size_t at = prelude.begin;
            // With a block, a name list, or no name at all, must fill the whole prelude. The block
            // is read inside that layer, or inside a fresh anonymous one; any other prelude skips
            // the block.
            if (hasBlock) {
                std::uint32_t inner = layer;
                const std::vector<std::string_view> names = layerNames(prelude, at);
                if (at == prelude.end) {
                    for (const std::string_view layerName : names)
                        inner = layerNamed(inner, layerName);
                    if (names.empty())
                        inner = anonymousLayer(layer);
                    importsAllowed = false;
                    readRules(css, tokens, preludeEnd + 1, blockEnd, inner, depth + 1, address, importDepth);
                }
            } else {
                // `@layer a, b;` sets the order of layers to come.
                while (at < prelude.end) {
                    // Each dotted name is resolved from the current layer, and missing layers are
                    // made now, so their order follows this declaration.
                    std::uint32_t declared = layer;
                    const std::vector<std::string_view> names = layerNames(prelude, at);
                    if (names.empty())
                        break;
                    for (const std::string_view layerName : names)
                        declared = layerNamed(declared, layerName);
                    // A token that is neither a name nor a comma yields an empty name list on the
                    // next pass, which stops the loop.
                    if (at < prelude.end && tokens[at].type == MyCSS_TOKEN_TYPE_COMMA)
                        ++at;
                }
            }
        } else if (hasBlock && equalsIgnoringAsciiCase(name, "media")) {
            // @media and @supports blocks are read in the current layer when their condition
            // holds, and skipped whole otherwise.
            importsAllowed = false;
            if (mediaQueryListHolds(prelude))
                readRules(css, tokens, preludeEnd + 1, blockEnd, layer, depth + 1, address, importDepth);
        } else if (hasBlock && equalsIgnoringAsciiCase(name, "supports")) {
            importsAllowed = false;
            if (supportsConditionHolds(prelude, prelude.begin, 0))
                readRules(css, tokens, preludeEnd + 1, blockEnd, layer, depth + 1, address, importDepth);
        } else if (!equalsIgnoringAsciiCase(name, "charset")) {
            importsAllowed = false; // `@font-face`, `@keyframes`, `@page` ... set nothing of ours
        }
        i = next;
    }
}

bool mediaQueryHolds(std::string_view mediaQueryList)
{
    // Answers a media query list given on its own as text, against the same fixed screen; an empty
    // list holds.
    const std::vector<Token> tokens = tokenize(mediaQueryList);
    return mediaQueryListHolds(TokenRange{mediaQueryList, &tokens, 0, tokens.size()});
}

} // namespace orvello
