#include "tablewalk.h"

#include "elementstyle.h"
#include "renderedtext.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvello {

namespace {

// An attribute's value by the HTML standard's rules for parsing non-negative integers, clamped to
// [min, max] as an IDL attribute that reflects it is: `fallback` when it is absent or no such
// integer, `max` when it is bigger than any integer the browser holds.
std::uint32_t clampedNonNegativeInteger(std::optional<std::string_view> value, std::uint32_t min,
                                        std::uint32_t max, std::uint32_t fallback)
{
    if (!value)
        return fallback;
    std::size_t next = 0;
    // Past the end reads as NUL, which ends the number as the standard's rules end it.
    const auto at = [&](std::size_t i) { return i < value->size() ? (*value)[i] : '\0'; };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (at(next) == ' ' || at(next) == '\t' || at(next) == '\n' || at(next) == '\f' || at(next) == '\r')
        ++next;
    const bool negative = at(next) == '-';
    if (at(next) == '-' || at(next) == '+')
        ++next;
    if (!isDigit(at(next)))
        return fallback;
    std::uint64_t number = 0;
    for (; isDigit(at(next)); ++next) {
        number = std::min<std::uint64_t>(number * 10 + std::uint64_t(at(next) - '0'), std::uint64_t(max) + 1);
    }
    if (negative)
        return number == 0 ? min : fallback;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(number, min, max));
}

// The one place that reads a cell's spans, as `colSpan` and `rowSpan` give them.
TableSet::CellSpan cellSpanOf(const HtmlNode* cell)
{
    return {0, clampedNonNegativeInteger(attributeOf(cell, "colspan"), 1, MaxColumnSpan, 1),
            clampedNonNegativeInteger(attributeOf(cell, "rowspan"), 0, MaxRowSpan, 1)};
}

// How the children of an element take part in the rendering.
enum class ChildMode : std::uint8_t
{
    Flow,        // laid out in lines
    NotRendered, // no boxes: only their raw text counts (for cells that are not rendered)
    TableParts,  // inside a table, row group or row: white space between the parts shows nothing
    FlexItems,   // each child is a block of its own
    SelectItems, // options and option groups of a select
    OptionLabel, // the text of an option
    SvgShapes,   // inside an svg picture: only its text elements show text
};

// What leaving an element adds to the text.
enum class Exit : std::uint8_t
{
    Nothing,
    Block,
    OutOfFlow,
    AtomicInline,
    Cell,
    Row,
    Option,
    LineBreaks
};

struct Frame
{
    const HtmlNode* node;
    const HtmlNode* nextChild = nullptr; // the child to walk next
    ChildMode childMode = ChildMode::Flow;
    Exit exit = Exit::Nothing;
    std::uint8_t lineBreaks = 0; // required line breaks at the start and the end, when visible
    ComputedStyle style;
    // What the page's sheets give it, when they apply to it: its `::before` and `::after` text.
    const MatchedStyle* generated = nullptr;
    // A table: its last rendered row; a row: its last rendered cell.
    const HtmlNode* lastPart = nullptr;
    std::size_t tableFrame = NoIndex; // the nearest rendered table around
    std::size_t rowGroup = NoIndex;   // the parent of table rows: the number of their row group
    std::size_t table = NoIndex;      // an HTML table element: its number in the document
    std::size_t row = NoIndex;        // a row of a table: its index among all rows
    std::size_t cell = NoIndex;       // a cell of such a row: its index among all cells
    std::size_t caption = NoIndex;    // a table's caption: the table's number

    static constexpr std::size_t NoIndex = ~std::size_t(0);
};

struct RowRecord
{
    std::size_t table;
    std::uint8_t section; // 0 head, 1 body, 2 foot: the order of `table.rows`
    std::uint32_t group;  // rows of the same parent element share it
};
static_assert(sizeof(RowRecord) == 16);

// One per cell of the document, so kept small: 24 bytes. Inputs are below 4 GiB (extractTables),
// and neither the rendered text's positions nor the raw text's offsets outnumber input bytes.
struct CellRecord
{
    std::uint32_t row;
    bool rendered;
    bool header = false;     // a th
    std::uint32_t begin = 0; // rendered text positions
    std::uint32_t end = 0;
    std::uint32_t rawBegin = 0; // in the raw text of the parts that are not rendered
    std::uint32_t rawEnd = 0;
};
static_assert(sizeof(CellRecord) == 24);

// Where a table's caption text lies, as a cell's does.
struct CaptionRecord
{
    bool rendered = false;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t rawBegin = 0;
    std::size_t rawEnd = 0;
};

// What a listing shows of a table besides its cells.
struct TableRecord
{
    std::size_t parent; // the nearest table it is inside
    std::string id;
    std::string className;
    std::optional<CaptionRecord> caption; // its first caption child
    bool selected = false;                // the selector matched it
};

// A cell that spans more than one slot; few cells do, so they are kept apart from CellRecord.
struct SpanRecord
{
    std::uint32_t cell; // index into the cell records
    std::uint32_t columns;
    std::uint32_t rows;
};

bool isWhitespaceOnly(std::string_view text)
{
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return false;
    }
    return true;
}

// ASCII white space stripped at both ends and collapsed inside, as an option's label is.
std::string strippedAndCollapsed(std::string_view text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// One walk over the document in tree order: it builds the rendered text of everything, and
// records the tables, their rows and cells and where each cell's text lies.
class TableCollector
{
public:
    explicit TableCollector(const Cascade* cascade) : m_cascade(cascade) {}
    // The walk needs the tree; tableSet() does not, so the tree can go before it runs.
    // `selected`: the elements a selector matched, sorted.
    void walk(const HtmlNode* document, std::vector<const HtmlNode*> selected = {});
    TableSet tableSet();

private:
    void enterElement(const HtmlNode* node);
    void enterSelectItem(Frame& frame);
    void enterSvgShape(Frame& frame, const Frame& parent);
    void enterBox(Frame& frame, const Frame& parent);
    void leaveElement(const Frame& frame);
    void addText(const Frame& parent, std::string_view text);
    void recordStructure(Frame& frame);
    void recordCellEnd(const Frame& frame);
    void recordCaptionEnd(const Frame& frame);
    bool isLastPart(const Frame& frame) const;
    bool nextSiblingBoxIs(Display display) const;
    const HtmlNode* lastRenderedPart(const HtmlNode* node, Display display, const ComputedStyle& style) const;
    void noteTableAncestors(const HtmlNode* document);
    const Cascade* cascadeFor(const HtmlNode* node) const;
    void addGenerated(const Frame& frame, const std::optional<std::string>& text);

    const Cascade* m_cascade;
    // With sheets, only the elements that hold table text need their style: those inside tables
    // and the ancestors of tables (tables included).
    std::unordered_set<const HtmlNode*> m_tableAncestors;
    std::vector<Frame> m_stack;
    std::vector<RenderedText::Line> m_savedLines;
    RenderedText m_text;
    std::string m_rawText; // text of the parts that are not rendered, in tree order
    std::string m_optionLabel;
    std::size_t m_tableCount = 0;
    std::vector<TableRecord> m_tables;
    std::vector<std::size_t> m_openTables; // the table elements entered and not yet left
    std::vector<const HtmlNode*> m_selected;
    std::vector<RowRecord> m_rows;
    std::vector<CellRecord> m_cells;
    std::vector<SpanRecord> m_spans; // in the order of the cell records
    std::uint32_t m_rowGroupCount = 0;
    std::size_t m_openCells = 0; // cells entered and not yet left
};

// Every element that has an HTML table inside it, and the tables.
void TableCollector::noteTableAncestors(const HtmlNode* document)
{
    std::vector<const HtmlNode*> path{document};
    const HtmlNode* node = firstChild(document);
    while (!path.empty()) {
        if (!node) {
            node = nextSibling(path.back());
            path.pop_back();
            continue;
        }
        if (kindOf(node) != NodeKind::Element || isHtmlElement(node, Tag::Template)) {
            node = nextSibling(node);
            continue;
        }
        if (isHtmlElement(node, Tag::Table)) {
            m_tableAncestors.insert(node);
            for (auto ancestor = path.rbegin();
                 ancestor != path.rend() && m_tableAncestors.insert(*ancestor).second; ++ancestor) {
            }
        }
        path.push_back(node);
        node = firstChild(node);
    }
}

const Cascade* TableCollector::cascadeFor(const HtmlNode* node) const
{
    return m_cascade && (m_openCells > 0 || !m_openTables.empty() || m_tableAncestors.contains(node))
               ? m_cascade
               : nullptr;
}

// The text of a `::before` or `::after` box: no `innerText` holds it, but it takes its place on
// the line, so that white space beside it collapses as it does on the screen.
void TableCollector::addGenerated(const Frame& frame, const std::optional<std::string>& text)
{
    if (!text || m_openCells == 0 || frame.childMode != ChildMode::Flow)
        return;
    RenderedText::TextStyle style;
    style.whiteSpace = frame.style.whiteSpace;
    style.visible = false;
    m_text.appendText(*text, style);
}

void TableCollector::walk(const HtmlNode* document, std::vector<const HtmlNode*> selected)
{
    m_selected = std::move(selected);
    if (m_cascade)
        noteTableAncestors(document);
    Frame root;
    root.node = document;
    root.nextChild = firstChild(document);
    root.style.display = Display::Block;
    m_stack.push_back(root);
    while (!m_stack.empty()) {
        Frame& top = m_stack.back();
        const HtmlNode* child = top.nextChild;
        if (!child) {
            const Frame frame = top;
            m_stack.pop_back();
            leaveElement(frame);
            continue;
        }
        top.nextChild = nextSibling(child);
        switch (kindOf(child)) {
        case NodeKind::Element:
            // A template's content is not part of the document (the parser makes it children).
            if (!isHtmlElement(child, Tag::Template))
                enterElement(child);
            break;
        case NodeKind::Text: {
            // The parser may give a run of text as several nodes, where a browser has one.
            const HtmlNode* next = top.nextChild;
            if (!next || kindOf(next) != NodeKind::Text) {
                addText(top, textOf(child));
                break;
            }
            std::string run(textOf(child));
            for (; next && kindOf(next) == NodeKind::Text; next = nextSibling(next))
                run += textOf(next);
            top.nextChild = next;
            addText(top, run);
            break;
        }
        default: // comments
            break;
        }
    }
}

void TableCollector::addText(const Frame& parent, std::string_view text)
{
    // Only cells' texts are ever read: text outside every cell is not kept. A cell is a box of
    // its own, so nothing outside it changes how its text is laid out.
    if (m_openCells == 0)
        return;
    switch (parent.childMode) {
    case ChildMode::NotRendered:
        m_rawText.append(text);
        return;
    case ChildMode::OptionLabel:
        m_optionLabel.append(text);
        return;
    case ChildMode::TableParts:
    case ChildMode::SelectItems:
    case ChildMode::SvgShapes:
        return;
    case ChildMode::FlexItems:
        if (parent.style.whiteSpace != WhiteSpace::Preserve && isWhitespaceOnly(text))
            return;
        m_text.endLine();
        break;
    case ChildMode::Flow:
        break;
    }
    RenderedText::TextStyle style;
    style.whiteSpace = parent.style.whiteSpace;
    style.transform = parent.style.transform;
    style.language = parent.style.language;
    style.visible = parent.style.visibility == Visibility::Visible;
    m_text.appendText(text, style);
    if (parent.childMode == ChildMode::FlexItems)
        m_text.endLine();
}

void TableCollector::enterElement(const HtmlNode* node)
{
    const Frame& parent = m_stack.back();
    Frame frame;
    frame.node = node;
    frame.nextChild = firstChild(node);
    frame.style = parent.style;
    switch (parent.childMode) {
    case ChildMode::NotRendered:
        frame.childMode = ChildMode::NotRendered;
        break;
    case ChildMode::SelectItems:
        enterSelectItem(frame);
        break;
    case ChildMode::OptionLabel:
        frame.childMode = isHtmlElement(node, Tag::Script) ? ChildMode::NotRendered : ChildMode::OptionLabel;
        break;
    case ChildMode::SvgShapes:
        enterSvgShape(frame, parent);
        break;
    case ChildMode::Flow:
    case ChildMode::TableParts:
    case ChildMode::FlexItems:
        enterBox(frame, parent);
        break;
    }
    recordStructure(frame);
    if (frame.generated)
        addGenerated(frame, frame.generated->before);
    m_stack.push_back(frame);
}

// A select shows its options one below the other, and nothing else.
void TableCollector::enterSelectItem(Frame& frame)
{
    if (isHtmlElement(frame.node, Tag::Option)) {
        frame.childMode = ChildMode::OptionLabel;
        frame.exit = Exit::Option;
        frame.lineBreaks = 1;
    } else if (isHtmlElement(frame.node, Tag::Optgroup)) {
        frame.childMode = ChildMode::SelectItems;
        frame.exit = Exit::LineBreaks;
        frame.lineBreaks = 1;
    } else {
        frame.childMode = ChildMode::NotRendered;
    }
    if (frame.lineBreaks && frame.style.visibility == Visibility::Visible)
        m_text.appendRequiredLineBreaks(frame.lineBreaks);
}

// Inside an svg picture only text elements (blocks of their own) and foreign objects show text.
void TableCollector::enterSvgShape(Frame& frame, const Frame& parent)
{
    const Tag tag = tagOf(frame.node);
    frame.style = computeStyle(frame.node, parent.style, false, cascadeFor(frame.node));
    if (frame.style.display == Display::None || namespaceOf(frame.node) != ElementNamespace::Svg) {
        frame.childMode = ChildMode::NotRendered;
    } else if (tag == Tag::ForeignObject || tag == Tag::Text) {
        frame.childMode = ChildMode::Flow;
        frame.exit = Exit::Block;
        frame.lineBreaks = 1;
        m_text.endLine();
        if (frame.style.visibility == Visibility::Visible)
            m_text.appendRequiredLineBreaks(frame.lineBreaks);
    } else {
        const bool container = tag == Tag::Svg || tag == Tag::A || tag == Tag::G || tag == Tag::Switch;
        frame.childMode = container ? ChildMode::SvgShapes : ChildMode::NotRendered;
    }
}

// An element laid out in the page: what its box adds to the text around it, and how its
// children are laid out.
void TableCollector::enterBox(Frame& frame, const Frame& parent)
{
    const HtmlNode* node = frame.node;
    const Tag tag = tagOf(node);
    const ElementNamespace elementNamespace = namespaceOf(node);
    const bool html = elementNamespace == ElementNamespace::Html;
    const Cascade* cascade = cascadeFor(node);
    frame.style = computeStyle(node, parent.style, parent.childMode == ChildMode::FlexItems, cascade);
    ComputedStyle& style = frame.style;
    const bool visible = style.visibility == Visibility::Visible;
    // A form inside a table is left empty by the parser and has no box there.
    const bool formInTable = parent.childMode == ChildMode::TableParts && html && tag == Tag::Form;
    if (style.display == Display::None || formInTable) {
        frame.childMode = ChildMode::NotRendered;
        return;
    }
    if (cascade)
        frame.generated = &cascade->styleOf(node, attributeOf(node, "style"));
    if (style.display == Display::Contents) {
        frame.childMode = parent.childMode;
        return;
    }
    if (html && tag == Tag::Br) {
        m_text.appendLineBreak(visible);
        return;
    }
    frame.lineBreaks = html && tag == Tag::P ? 2 : isBlockLevel(style.display) ? 1 : 0;
    // An svg picture sits in the line like an image.
    const bool svgPicture =
        elementNamespace == ElementNamespace::Svg &&
        (kindOf(parent.node) != NodeKind::Element || namespaceOf(parent.node) != ElementNamespace::Svg);
    if (svgPicture && style.display == Display::Inline)
        style.display = Display::InlineBlock;
    if (elementNamespace == ElementNamespace::MathMl && style.display == Display::Inline) {
        // Inside a formula every element is a box of its own; the formula sits in the line.
        const bool formula = tag == Tag::Math;
        style.display = formula ? Display::InlineBlock : Display::Block;
        frame.lineBreaks = formula ? 0 : 1;
    }

    switch (style.display) {
    case Display::InlineBlock:
    case Display::InlineTable:
    case Display::InlineFlex:
    case Display::InlineGrid:
        m_text.appendAtomicInline();
        m_savedLines.push_back(m_text.saveLine());
        frame.exit = Exit::AtomicInline;
        break;
    case Display::TableCell:
        m_text.endLine();
        frame.exit = Exit::Cell;
        break;
    case Display::TableRow:
        frame.exit = Exit::Row;
        break;
    case Display::Inline:
    case Display::RubyText:
        if (frame.lineBreaks)
            frame.exit = Exit::LineBreaks;
        break;
    default:
        if (style.outOfFlow) {
            m_savedLines.push_back(m_text.saveLine());
            frame.exit = Exit::OutOfFlow;
        } else if (isBlockLevel(style.display)) {
            m_text.endLine();
            frame.exit = Exit::Block;
        }
        break;
    }
    if (visible && frame.lineBreaks)
        m_text.appendRequiredLineBreaks(frame.lineBreaks);

    switch (style.display) {
    case Display::Table:
    case Display::InlineTable:
        frame.tableFrame = m_stack.size();
        frame.childMode = ChildMode::TableParts;
        frame.lastPart = lastRenderedPart(node, Display::Table, style);
        break;
    case Display::TableRow:
        frame.tableFrame = parent.tableFrame;
        frame.childMode = ChildMode::TableParts;
        frame.lastPart = lastRenderedPart(node, Display::TableRow, style);
        break;
    case Display::TableRowGroup:
        frame.tableFrame = parent.tableFrame;
        if (frame.tableFrame == Frame::NoIndex) { // outside a table box: it makes its own
            frame.tableFrame = m_stack.size();
            frame.lastPart = lastRenderedPart(node, Display::TableRowGroup, style);
        }
        frame.childMode = ChildMode::TableParts;
        break;
    case Display::TableColumn:
        frame.childMode = ChildMode::NotRendered;
        break;
    case Display::Flex:
    case Display::InlineFlex:
    case Display::Grid:
    case Display::InlineGrid:
        frame.childMode = ChildMode::FlexItems;
        break;
    default:
        if (svgPicture)
            frame.childMode = ChildMode::SvgShapes;
        else if (html && tag == Tag::Select)
            frame.childMode = ChildMode::SelectItems;
        else if (html && showsOwnContentOnly(node))
            frame.childMode = ChildMode::NotRendered;
        else
            frame.childMode = ChildMode::Flow;
        break;
    }
}

// Tables, their rows and their cells are those of the document tree, rendered or not.
void TableCollector::recordStructure(Frame& frame)
{
    const HtmlNode* node = frame.node;
    if (namespaceOf(node) != ElementNamespace::Html)
        return;
    Frame& parent = m_stack.back();
    switch (tagOf(node)) {
    case Tag::Table: {
        frame.table = m_tableCount++;
        const auto text = [&](std::string_view name) {
            return std::string(attributeOf(node, name).value_or(""));
        };
        m_tables.push_back({m_openTables.empty() ? Frame::NoIndex : m_openTables.back(), text("id"),
                            text("class"), std::nullopt, std::ranges::binary_search(m_selected, node)});
        m_openTables.push_back(frame.table);
        break;
    }
    case Tag::Caption:
        // A table's caption is its first caption child; its text is read as a cell's is.
        if (parent.table != Frame::NoIndex && !m_tables[parent.table].caption) {
            frame.caption = parent.table;
            CaptionRecord caption;
            caption.rendered =
                parent.childMode != ChildMode::NotRendered && frame.childMode != ChildMode::NotRendered;
            caption.begin = m_text.position();
            caption.rawBegin = m_rawText.size();
            m_tables[parent.table].caption = caption;
            ++m_openCells;
        }
        break;
    case Tag::Tr: {
        std::uint8_t section = 1;
        std::size_t table = parent.table;
        if (table == Frame::NoIndex && m_stack.size() >= 2 &&
            (isHtmlElement(parent.node, Tag::Thead) || isHtmlElement(parent.node, Tag::Tbody) ||
             isHtmlElement(parent.node, Tag::Tfoot))) {
            table = m_stack[m_stack.size() - 2].table;
            section = isHtmlElement(parent.node, Tag::Thead)   ? 0
                      : isHtmlElement(parent.node, Tag::Tfoot) ? 2
                                                               : 1;
        }
        if (table != Frame::NoIndex) {
            frame.row = m_rows.size();
            if (parent.rowGroup == Frame::NoIndex)
                parent.rowGroup = m_rowGroupCount++;
            m_rows.push_back({table, section, static_cast<std::uint32_t>(parent.rowGroup)});
        }
        break;
    }
    case Tag::Td:
    case Tag::Th:
        if (parent.row != Frame::NoIndex) {
            frame.cell = m_cells.size();
            CellRecord cell{static_cast<std::uint32_t>(parent.row),
                            parent.childMode != ChildMode::NotRendered &&
                                frame.childMode != ChildMode::NotRendered,
                            tagOf(node) == Tag::Th};
            cell.begin = static_cast<std::uint32_t>(m_text.position());
            cell.rawBegin = static_cast<std::uint32_t>(m_rawText.size());
            if (const TableSet::CellSpan span = cellSpanOf(node); span.columns != 1 || span.rows != 1)
                m_spans.push_back({static_cast<std::uint32_t>(m_cells.size()), span.columns, span.rows});
            m_cells.push_back(cell);
            ++m_openCells;
        }
        break;
    default:
        break;
    }
}

// The last row of a table or row group (in tree order, sections included) or the last cell of
// a row that has a box: no line feed or tab follows it.
const HtmlNode* TableCollector::lastRenderedPart(const HtmlNode* node, Display display,
                                                 const ComputedStyle& style) const
{
    const Display part = display == Display::TableRow ? Display::TableCell : Display::TableRow;
    for (const HtmlNode* child = lastChild(node); child; child = previousSibling(child)) {
        if (kindOf(child) != NodeKind::Element || isHtmlElement(child, Tag::Template))
            continue;
        const ComputedStyle childStyle = computeStyle(child, style, false, m_cascade);
        if (childStyle.display == part)
            return child;
        if (display != Display::Table || childStyle.display != Display::TableRowGroup)
            continue;
        for (const HtmlNode* row = lastChild(child); row; row = previousSibling(row)) {
            if (kindOf(row) == NodeKind::Element && !isHtmlElement(row, Tag::Template) &&
                computeStyle(row, childStyle, false, m_cascade).display == part)
                return row;
        }
    }
    return nullptr;
}

// Whether no other row of the same table, or cell of the same row, follows. Rows and cells
// outside a row group or row element share an anonymous one with the rows or cells next to them.
bool TableCollector::isLastPart(const Frame& frame) const
{
    const Display part = frame.style.display;
    const HtmlNode* last = nullptr;
    if (part == Display::TableRow && frame.tableFrame != Frame::NoIndex)
        last = m_stack[frame.tableFrame].lastPart;
    else if (part == Display::TableCell && m_stack.back().style.display == Display::TableRow)
        last = m_stack.back().lastPart;
    else
        return !nextSiblingBoxIs(part);
    return !last || last == frame.node;
}

// Whether the next sibling of the element just left that makes a box has this display.
bool TableCollector::nextSiblingBoxIs(Display display) const
{
    const Frame& parent = m_stack.back();
    for (const HtmlNode* sibling = parent.nextChild; sibling; sibling = nextSibling(sibling)) {
        if (kindOf(sibling) == NodeKind::Text && !isWhitespaceOnly(textOf(sibling)))
            return false;
        if (kindOf(sibling) != NodeKind::Element || isHtmlElement(sibling, Tag::Template))
            continue;
        const Display siblingDisplay = computeStyle(sibling, parent.style, false, m_cascade).display;
        if (siblingDisplay != Display::None)
            return siblingDisplay == display;
    }
    return false;
}

void TableCollector::leaveElement(const Frame& frame)
{
    const bool visible = frame.style.visibility == Visibility::Visible;
    if (frame.generated)
        addGenerated(frame, frame.generated->after);
    switch (frame.exit) {
    case Exit::Nothing:
        break;
    case Exit::Block:
        m_text.endLine();
        if (visible)
            m_text.appendRequiredLineBreaks(frame.lineBreaks);
        break;
    case Exit::LineBreaks:
        if (visible)
            m_text.appendRequiredLineBreaks(frame.lineBreaks);
        break;
    case Exit::OutOfFlow:
    case Exit::AtomicInline:
        m_text.endLine();
        if (visible && frame.lineBreaks)
            m_text.appendRequiredLineBreaks(frame.lineBreaks);
        m_text.restoreLine(m_savedLines.back());
        m_savedLines.pop_back();
        break;
    case Exit::Cell: {
        m_text.endLine();
        recordCellEnd(frame); // before the tab that separates it from the next cell
        // Only text inside a cell is ever read: an outermost table's tabs and line feeds are not.
        if (m_openCells > 0 && visible && !isLastPart(frame))
            m_text.appendString("\t");
        break;
    }
    case Exit::Row:
        if (m_openCells > 0 && visible && !isLastPart(frame))
            m_text.appendString("\n");
        break;
    case Exit::Option:
        if (visible) {
            m_text.appendString(strippedAndCollapsed(m_optionLabel));
            m_text.appendRequiredLineBreaks(1);
        }
        m_optionLabel.clear();
        break;
    }
    if (frame.exit != Exit::Cell)
        recordCellEnd(frame);
    recordCaptionEnd(frame);
    if (frame.table != Frame::NoIndex)
        m_openTables.pop_back();
}

void TableCollector::recordCaptionEnd(const Frame& frame)
{
    if (frame.caption == Frame::NoIndex)
        return;
    CaptionRecord& caption = *m_tables[frame.caption].caption;
    caption.end = m_text.position();
    caption.rawEnd = m_rawText.size();
    --m_openCells;
}

void TableCollector::recordCellEnd(const Frame& frame)
{
    if (frame.cell == Frame::NoIndex)
        return;
    CellRecord& cell = m_cells[frame.cell];
    cell.end = static_cast<std::uint32_t>(m_text.position());
    cell.rawEnd = static_cast<std::uint32_t>(m_rawText.size());
    --m_openCells;
}

// Items grouped by a key, each group in the items' order (a counting sort): the items of group
// k are order[start[k]] to order[start[k + 1] - 1].
struct Grouping
{
    std::vector<std::size_t> start;
    std::vector<std::size_t> order;
};

template <typename Items, typename Key>
Grouping groupedBy(const Items& items, std::size_t keyCount, Key&& key)
{
    Grouping grouping{std::vector<std::size_t>(keyCount + 1, 0), std::vector<std::size_t>(items.size())};
    for (const auto& item : items)
        ++grouping.start[key(item) + 1];
    for (std::size_t k = 1; k <= keyCount; ++k)
        grouping.start[k] += grouping.start[k - 1];
    std::vector<std::size_t> next(grouping.start.begin(), grouping.start.end() - 1);
    for (std::size_t i = 0; i < items.size(); ++i)
        grouping.order[next[key(items[i])]++] = i;
    return grouping;
}

TableSet TableCollector::tableSet()
{
    m_text.finish();
    // Rows in `table.rows` order: by table, then head, body and foot sections, each in tree order.
    const Grouping rows =
        groupedBy(m_rows, m_tableCount * 3, [](const RowRecord& row) { return row.table * 3 + row.section; });
    const Grouping cells = groupedBy(m_cells, m_rows.size(), [](const CellRecord& cell) { return cell.row; });

    const auto spanOf = [&](std::size_t cell) {
        const auto found = std::ranges::lower_bound(m_spans, cell, {}, &SpanRecord::cell);
        return found != m_spans.end() && found->cell == cell ? *found : SpanRecord{0, 1, 1};
    };

    TableSet tables;
    for (std::size_t table = 0; table < m_tableCount; ++table) {
        const TableRecord& record = m_tables[table];
        std::string_view caption;
        if (const std::optional<CaptionRecord>& found = record.caption)
            caption = found->rendered ? m_text.text(found->begin, found->end)
                                      : std::string_view(m_rawText).substr(found->rawBegin,
                                                                           found->rawEnd - found->rawBegin);
        tables.beginTable({record.parent == Frame::NoIndex ? NoTable : record.parent, record.id,
                           record.className, caption});
        if (record.selected)
            tables.selectTable();
        std::size_t previousGroup = Frame::NoIndex;
        for (std::size_t rank = rows.start[table * 3]; rank < rows.start[table * 3 + 3]; ++rank) {
            const std::size_t row = rows.order[rank];
            tables.beginRow(m_rows[row].group != previousGroup);
            previousGroup = m_rows[row].group;
            for (std::size_t i = cells.start[row]; i < cells.start[row + 1]; ++i) {
                const CellRecord& cell = m_cells[cells.order[i]];
                const std::string_view text =
                    cell.rendered
                        ? m_text.text(cell.begin, cell.end)
                        : std::string_view(m_rawText).substr(cell.rawBegin, cell.rawEnd - cell.rawBegin);
                const SpanRecord span = m_spans.empty() ? SpanRecord{0, 1, 1} : spanOf(cells.order[i]);
                tables.addCell(text, span.columns, span.rows, cell.header);
            }
        }
    }
    return tables;
}

} // namespace

TableSet tablesOf(std::unique_ptr<HtmlTree> tree, const CssSelector* selector,
                  const StyleSheetOptions& sheets)
{
    // The sheets' rules hold nothing of the tree: they may go with it.
    std::unique_ptr<Cascade> cascade = cascadeOf(tree->document(), sheets);
    TableCollector collector(cascade.get());
    collector.walk(tree->document(), selector ? selector->matchesIn(*tree) : std::vector<const HtmlNode*>());
    cascade.reset();
    tree.reset(); // the tree's memory is given back before the cell texts are laid out
    return collector.tableSet();
}

} // namespace orvello
