#pragma once

#include "inlinestyle.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvello {

// The rendered text of a whole document, built in one pass in tree order, from which the
// `innerText` of any element is a slice: the element's text starts at the position taken when
// it was entered and ends at the position taken when it was left.
//
// The text is a sequence of items: strings and "required line breaks" (a count of line breaks
// that a block asks for around itself; neighbouring ones merge into the largest, and they vanish
// at the start and end of an element's text). White space is collapsed as the lines of a
// rendering would have it: a collapsible space is kept only when something follows it on the
// same line, so it stays tentative until then.
class RenderedText
{
public:
    using Position = std::size_t;

    struct TextStyle
    {
        WhiteSpace whiteSpace = WhiteSpace::Collapse;
        TextTransform transform = TextTransform::None;
        std::string_view language; // for case mapping
        bool visible = true;       // invisible text still takes its place on the line
    };

    // How far a line has got; a box laid out apart (inline-block, float, table cell) saves the
    // line around it and starts its own.
    struct Line
    {
        bool atStart = true;
        bool spacePending = false;          // a collapsible space awaits what follows
        bool pendingSpaceFromBreak = false; // ... and a segment break was part of it
        Position pendingSpaceItem = NoItem; // the tentative space item, when visible
        char32_t lastCharacter = 0;
    };

    void appendText(std::string_view utf8, const TextStyle& style);
    // A string that is never collapsed: a cell's tab, a row's line feed, an option's label.
    void appendString(std::string_view utf8);
    // `<br>` and preserved line feeds: the line ends here.
    void appendLineBreak(bool visible);
    // A box on the line that shows no text of this line (image, form control, inline-block).
    void appendAtomicInline();
    void appendRequiredLineBreaks(int count);
    // The current line ends (a block starts or ends): a pending space is dropped.
    void endLine();

    Line saveLine();                    // and start a new line of a separate box
    void restoreLine(const Line& line); // the separate box ends; the outer line goes on

    // The position here; text appended after it never joins an item of text before it.
    Position position();

    // Call once when the document is done; then text() gives slices.
    void finish();
    std::string_view text(Position begin, Position end) const;

private:
    static constexpr Position NoItem = ~Position(0);

    struct Item
    {
        std::size_t begin; // in m_strings
        std::uint32_t length;
        std::uint8_t lineBreaks; // required line breaks when not 0 (then length is 0)
    };

    void appendCollapsibleSpace(bool segmentBreak, bool visible);
    void appendContent(std::string_view utf8, const TextStyle& style);
    void settlePendingSpace(char32_t next);
    void dropPendingSpace();
    void pushString(std::string_view utf8);

    std::string m_strings;
    std::vector<Item> m_items;
    Position m_mergeFrom = 0; // the first item that strings may still be appended to
    Line m_line;

    // After finish(): the resolved text, and per position the offsets where the text of an
    // element entered there starts and where the text of an element left there ends.
    std::string m_resolved;
    std::vector<std::size_t> m_startAt;
    std::vector<std::size_t> m_endAt;
};

} // namespace orvello
