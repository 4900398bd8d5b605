/*
 * Collapses white space and applies text-transform while text is appended in tree order, storing
 * the result as a list of items over one string buffer. finish() then resolves required line
 * breaks so that text() can return any element's slice. appendText cuts its input into runs of
 * collapsible space, line feeds and content. A collapsible space becomes a tentative item that
 * appendContent settles and endLine drops. The Line state carries that tentative space and the
 * last character from call to call, and saveLine and restoreLine swap it around boxes laid out
 * apart. position() and saveLine() raise m_mergeFrom so that later strings start new items. All
 * appending comes before finish(), which clears the build buffers.
 */
#include "renderedtext.h"

#include <algorithm>
#include <limits>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <utility>

namespace orvello {
namespace {

constexpr char32_t ZeroWidthSpace = 0x200B;
constexpr char32_t ObjectReplacement = 0xFFFC;

bool isCollapsibleSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Decodes at most the first four bytes, which is enough for one UTF-8 sequence; an ill-formed
// start gives U+FFFD.
char32_t firstCodePoint(std::string_view utf8)
{
    std::int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(utf8.data(), offset, std::int32_t(std::min<std::size_t>(utf8.size(), 4)), c);
    return c < 0 ? 0xFFFD : char32_t(c);
}

// Looks back over at most the last four bytes, stepping from their end to the start of the final
// sequence. For "ab€" (five bytes, € taking three), the tail is "b€" and the offset steps back
// from 4 to 1.
char32_t lastCodePoint(std::string_view utf8)
{
    const std::int32_t length = std::int32_t(std::min<std::size_t>(utf8.size(), 4));
    const char* tail = utf8.data() + utf8.size() - length;
    std::int32_t offset = length;
    UChar32 c = 0;
    U8_PREV(tail, 0, offset, c);
    return c < 0 ? 0xFFFD : char32_t(c);
}

// A line feed next to a zero-width space is dropped instead of becoming a space.
bool dropsSegmentBreak(char32_t before, char32_t after)
{
    return before == ZeroWidthSpace || after == ZeroWidthSpace;
}

// Letters, digits and both apostrophes keep a word going for capitalize, so in "don't" only the d
// is title-cased.
bool continuesWord(char32_t c)
{
    return u_isalnum(UChar32(c)) || c == '\'' || c == 0x2019;
}

// A code point that U8_APPEND cannot encode sets error, and nothing is appended for it.
void appendUtf8(std::string& out, char32_t c)
{
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, UChar32(c), error);
    if (!error)
        out.append(buffer, std::size_t(length));
}

// Decodes the whole string, passes each code point through map (U+FFFD for an ill-formed sequence)
// and re-encodes it. The reserve is only a guess, since a map may widen characters.
template <typename Map> std::string mapCodePoints(std::string_view utf8, Map&& map)
{
    std::string out;
    out.reserve(utf8.size());
    std::int32_t offset = 0;
    const auto length = std::int32_t(utf8.size());
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(utf8.data(), offset, length, c);
        appendUtf8(out, map(c < 0 ? char32_t(0xFFFD) : char32_t(c)));
    }
    return out;
}

// previous is the character before this piece on the same line, so capitalize knows whether the
// piece begins inside a word; appendContent passes a space when the piece starts a word.
std::string transformed(std::string_view utf8, TextTransform transform, std::string_view language,
                        char32_t previous)
{
    switch (transform) {
    case TextTransform::None:
        break;
    case TextTransform::Uppercase:
    case TextTransform::Lowercase: {
        UErrorCode status = U_ZERO_ERROR;
        // A language tag that fails to parse leaves a failing status, and case mapping then uses
        // the root locale.
        const icu::Locale locale = icu::Locale::forLanguageTag(std::string(language), status);
        icu::UnicodeString text =
            icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), std::int32_t(utf8.size())));
        if (transform == TextTransform::Uppercase)
            text.toUpper(U_SUCCESS(status) ? locale : icu::Locale::getRoot());
        else
            text.toLower(U_SUCCESS(status) ? locale : icu::Locale::getRoot());
        std::string out;
        return text.toUTF8String(out);
    }
    case TextTransform::Capitalize:
        // previous is updated for each code point, so starting from a space "hello world" becomes
        // "Hello World", while a letter that follows another letter is left as it is.
        return mapCodePoints(utf8, [&](char32_t c) {
            const bool startsWord = !continuesWord(previous);
            previous = c;
            return startsWord ? char32_t(u_totitle(UChar32(c))) : c;
        });
    case TextTransform::MathAuto:
        // The piece is transformed only when it is exactly one code point: its lead byte's trail
        // count plus one must equal its byte length. So "x" maps and "xy" is left as it is.
        if (U8_COUNT_TRAIL_BYTES(static_cast<unsigned char>(utf8[0])) + 1u != utf8.size())
            break; // only a single letter is set in italics
        return mapCodePoints(utf8, [](char32_t c) -> char32_t {
            if (c == 'h')
                return 0x210E; // the italic h sits in Letterlike Symbols
            if (c >= 'A' && c <= 'Z')
                return 0x1D434 + (c - 'A');
            if (c >= 'a' && c <= 'z')
                return 0x1D44E + (c - 'a');
            if (c == 0x131)
                return 0x1D6A4;
            if (c == 0x237)
                return 0x1D6A5;
            if (c >= 0x391 && c <= 0x3A9)
                return 0x1D6E2 + (c - 0x391);
            if (c >= 0x3B1 && c <= 0x3C9)
                return 0x1D6FC + (c - 0x3B1);
            return c;
        });
    }
    // None, and MathAuto on more than one code point, return the text unchanged.
    return std::string(utf8);
}

} // namespace

// Each run goes to appendCollapsibleSpace, appendLineBreak or appendContent, so white space never
// reaches appendContent unless it is preserved or is a single space inside a piece.
void RenderedText::appendText(std::string_view utf8, const TextStyle& style)
{
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t end = i;
        if (style.whiteSpace != WhiteSpace::Preserve && isCollapsibleSpace(utf8[i])) {
            bool segmentBreak = false;
            while (end < utf8.size() && isCollapsibleSpace(utf8[end])) {
                // Under PreserveBreaks a line feed ends the space run. When the line feed is the
                // very first character, end stays at i and control falls through to the line break
                // below.
                if (utf8[end] == '\n' && style.whiteSpace == WhiteSpace::PreserveBreaks)
                    break;
                segmentBreak = segmentBreak || utf8[end] == '\n';
                ++end;
            }
            if (end > i) {
                appendCollapsibleSpace(segmentBreak, style.visible);
                i = end;
                continue;
            }
        }
        // A line feed reaches this point only when preserved, by Preserve or PreserveBreaks; under
        // Collapse it was taken into a space run.
        if (utf8[i] == '\n') {
            appendLineBreak(style.visible);
            ++i;
            continue;
        }
        // Content runs up to a line feed, or up to collapsible white space unless everything is
        // preserved; under Preserve, spaces and tabs stay inside the run.
        while (end < utf8.size() && utf8[end] != '\n' &&
               (style.whiteSpace == WhiteSpace::Preserve || !isCollapsibleSpace(utf8[end])))
            ++end;
        // A single space between words stays as it is: words and spaces go in as one piece.
        // (A transform may treat a word on its own differently.)
        if (style.transform == TextTransform::None) {
            // For "a b  c", the single space after a is followed by b, so end jumps past both and
            // the piece is "a b"; the double space before c then ends it.
            while (end + 1 < utf8.size() && utf8[end] == ' ' && !isCollapsibleSpace(utf8[end + 1])) {
                end += 2;
                while (end < utf8.size() && utf8[end] != '\n' && !isCollapsibleSpace(utf8[end]))
                    ++end;
            }
        }
        appendContent(utf8.substr(i, end - i), style);
        i = end;
    }
}

// A space at the start of a line is dropped at once. A second run before any content only records
// whether either run held a segment break. Otherwise the space becomes tentative, and is pushed
// when visible.
void RenderedText::appendCollapsibleSpace(bool segmentBreak, bool visible)
{
    if (m_line.atStart)
        return;
    if (m_line.spacePending) {
        m_line.pendingSpaceFromBreak = m_line.pendingSpaceFromBreak || segmentBreak;
        return;
    }
    m_line.spacePending = true;
    m_line.pendingSpaceFromBreak = segmentBreak;
    if (visible) {
        pushString(" ");
        // The space may have been merged onto the end of the item before it. Recording that item
        // stops later strings merging into it, so the space stays its last byte for
        // dropPendingSpace.
        m_line.pendingSpaceItem = m_items.size() - 1; // the space ends that item
    }
}

// wordStart is read before settlePendingSpace clears spacePending: content at line start or after
// a space starts a word, and otherwise the last character on the line decides.
void RenderedText::appendContent(std::string_view utf8, const TextStyle& style)
{
    const char32_t first = firstCodePoint(utf8);
    const bool wordStart = m_line.atStart || m_line.spacePending;
    // Settling comes first, while lastCharacter still belongs to the previous content, which the
    // zero-width-space check needs.
    settlePendingSpace(first);
    if (style.visible) {
        if (style.transform == TextTransform::None)
            pushString(utf8);
        else
            pushString(
                transformed(utf8, style.transform, style.language, wordStart ? U' ' : m_line.lastCharacter));
    }
    m_line.atStart = false;
    // lastCharacter is kept for invisible text too, so that text still decides capitalizing and
    // break dropping beside it.
    m_line.lastCharacter = lastCodePoint(utf8);
}

void RenderedText::settlePendingSpace(char32_t next)
{
    // A pending space is kept unless it came from a segment break next to a zero-width space.
    // Either way its item is no longer tracked, so later strings may merge into it.
    if (m_line.spacePending && m_line.pendingSpaceFromBreak && dropsSegmentBreak(m_line.lastCharacter, next))
        dropPendingSpace();
    m_line.spacePending = false;
    m_line.pendingSpaceItem = NoItem;
}

void RenderedText::dropPendingSpace()
{
    const Position item = m_line.pendingSpaceItem;
    // An invisible space has no item (NoItem, which is also size() - 1 of no items).
    if (item != NoItem && item == m_items.size() - 1) {
        // Nothing was merged after the space and no item followed it, so the last byte of
        // m_strings is that space.
        m_strings.pop_back();
        if (--m_items.back().length == 0)
            m_items.pop_back();
    } else if (item != NoItem) {
        --m_items[item].length; // content of a float came after it: its byte stays, unread
    }
    m_line.spacePending = false;
    m_line.pendingSpaceItem = NoItem;
}

// Leaves the line state untouched, so a tentative space before the string stays pending and can
// still be dropped by shortening its item.
void RenderedText::appendString(std::string_view utf8)
{
    pushString(utf8);
}

void RenderedText::appendLineBreak(bool visible)
{
    // Ending the line first drops a tentative space, so "a <br>" gives "a\n".
    endLine();
    if (visible)
        pushString("\n");
}

void RenderedText::appendAtomicInline()
{
    // Shows no text but counts as content. A pending space before it is kept (U+FFFC is not a
    // zero-width space), and a space after it is no longer at line start.
    settlePendingSpace(ObjectReplacement);
    m_line.atStart = false;
    m_line.lastCharacter = ObjectReplacement;
}

void RenderedText::appendRequiredLineBreaks(int count)
{
    // Consecutive requests merge into one item holding the largest count, so 1 then 2 leaves 2.
    // The item has no text, which keeps pushString from merging strings across it.
    if (!m_items.empty() && m_items.back().lineBreaks) {
        m_items.back().lineBreaks = std::uint8_t(std::max<int>(m_items.back().lineBreaks, count));
        return;
    }
    m_items.push_back({m_strings.size(), 0, std::uint8_t(count)});
}

void RenderedText::endLine()
{
    if (m_line.spacePending)
        dropPendingSpace();
    // The fresh line starts at its start again, so leading spaces on the next line are dropped.
    m_line = Line();
}

RenderedText::Line RenderedText::saveLine()
{
    m_mergeFrom = m_items.size(); // the saved line's pending space must stay at the end of its item
    return std::exchange(m_line, Line());
}

RenderedText::Position RenderedText::position()
{
    // A position is an item index. Raising m_mergeFrom makes the next string start a new item, so
    // the boundary falls between items.
    m_mergeFrom = m_items.size();
    return m_items.size();
}

void RenderedText::restoreLine(const Line& line)
{
    // The inner box's line ends first, dropping its own tentative space, and then the outer line's
    // state comes back.
    endLine();
    m_line = line;
}

void RenderedText::pushString(std::string_view utf8)
{
    if (utf8.empty())
        return;
    // Item lengths are 32-bit, so a longer string is split across items of at most this size.
    constexpr std::size_t MaxItem = std::numeric_limits<std::uint32_t>::max();
    // Most strings extend the item before: fewer items to lay out. A pending space stays at the
    // end of its item, where it can be dropped.
    if (m_items.size() > m_mergeFrom && m_line.pendingSpaceItem != m_items.size() - 1) {
        Item& last = m_items.back();
        // Merging needs the last item to hold text ending exactly at the buffer's end. An item
        // shortened by dropPendingSpace fails this, so its unread byte never rejoins it.
        if (last.lineBreaks == 0 && last.begin + last.length == m_strings.size() &&
            utf8.size() <= MaxItem - last.length) {
            last.length += std::uint32_t(utf8.size());
            m_strings.append(utf8);
            return;
        }
    }
    for (std::size_t offset = 0; offset < utf8.size(); offset += MaxItem) {
        const std::size_t length = std::min(MaxItem, utf8.size() - offset);
        m_items.push_back({m_strings.size(), std::uint32_t(length), 0});
        m_strings.append(utf8.substr(offset, length));
    }
}

// Required line breaks build up as the largest count seen and are written only before the next
// nonempty string, so they vanish at the text's start and end. m_endAt[p] is the resolved length
// before item p; m_startAt[p] is where the first string at or after p begins.
void RenderedText::finish()
{
    constexpr std::size_t NoText = std::numeric_limits<std::size_t>::max();
    const std::size_t count = m_items.size();
    m_startAt.assign(count + 1, NoText);
    m_endAt.assign(count + 1, 0);
    int lineBreaks = 0;
    for (std::size_t i = 0; i < count; ++i) {
        m_endAt[i] = m_resolved.size();
        const Item& item = m_items[i];
        if (item.lineBreaks) {
            lineBreaks = std::max<int>(lineBreaks, item.lineBreaks);
        } else if (item.length) {
            // Items "a", 2 breaks, "b" resolve to "a\n\nb". A slice from position 1 starts at b
            // (offset 3), and a slice ending at position 2 ends after a (offset 1).
            m_resolved.append(std::size_t(lineBreaks), '\n');
            lineBreaks = 0;
            m_startAt[i] = m_resolved.size();
            m_resolved.append(m_strings, item.begin, item.length);
        }
    }
    m_endAt[count] = m_resolved.size();
    m_startAt[count] = m_resolved.size();
    // Items without text take the start of the next string, or the end of the text when none
    // follows.
    for (std::size_t i = count; i-- > 0;) {
        if (m_startAt[i] == NoText)
            m_startAt[i] = m_startAt[i + 1];
    }
    // Positions now index only m_startAt and m_endAt.
    m_items = {};
    m_strings = {};
}

std::string_view RenderedText::text(Position begin, Position end) const
{
    // begin and end must be positions taken in this document, at most the item count. When start
    // is not before stop, as for an element with no text, the result is empty.
    const std::size_t start = m_startAt[begin];
    const std::size_t stop = m_endAt[end];
    return start < stop ? std::string_view(m_resolved).substr(start, stop - start) : std::string_view();
}

} // namespace orvello
