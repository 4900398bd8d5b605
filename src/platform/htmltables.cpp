#include "htmltables.h"

#include "charset.h"
#include "inlinestyle.h"
#include "parsearena.h"
#include "renderedtext.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gumbo.h>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace orvello {
namespace {

// The one place where gumbo parses: the tree lives as long as this object. Its memory comes
// from an arena that is dropped whole, never through gumbo_destroy_output, which recurses and
// overflows the stack on deep trees and costs a walk over every node.
class ParsedHtml
{
public:
    explicit ParsedHtml(std::string_view html)
    {
        m_options.max_errors = 0; // error records cost time and memory on broken markup
        m_options.allocator = ParseArena::allocateFor;
        m_options.deallocator = ParseArena::deallocateFor;
        m_options.userdata = &m_arena;
        m_output = gumbo_parse_with_options(&m_options, html.data(), html.size());
    }
    ~ParsedHtml() { m_arena.reset(); }
    ParsedHtml(const ParsedHtml&) = delete;
    ParsedHtml& operator=(const ParsedHtml&) = delete;

    const GumboNode* document() const { return m_output->document; }

    // After this the tree no longer points into the input, which can then be freed before the
    // walk: of what points there, only the names of elements gumbo has no tag number for are
    // ever read, so they are copied.
    void detachFromInput()
    {
        std::vector<GumboElement*> unknown;
        std::vector<GumboNode*> stack{m_output->document};
        while (!stack.empty()) {
            GumboNode* node = stack.back();
            stack.pop_back();
            if (node->type != GUMBO_NODE_DOCUMENT && node->type != GUMBO_NODE_ELEMENT &&
                node->type != GUMBO_NODE_TEMPLATE)
                continue;
            const GumboVector& children =
                node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
            for (unsigned i = 0; i < children.length; ++i)
                stack.push_back(static_cast<GumboNode*>(children.data[i]));
            if (node->type != GUMBO_NODE_DOCUMENT && node->v.element.tag == GUMBO_TAG_UNKNOWN) {
                unknown.push_back(&node->v.element);
                m_unknownTagNames.append(node->v.element.original_tag.data,
                                         node->v.element.original_tag.length);
            }
        }
        std::size_t offset = 0;
        for (GumboElement* element : unknown) {
            element->original_tag.data = m_unknownTagNames.data() + offset;
            offset += element->original_tag.length;
        }
    }

private:
    std::string m_unknownTagNames;
    // One per thread and kept between documents: a parser process converting many small files
    // reuses warm pages instead of mapping and faulting in fresh ones for each.
    static inline thread_local ParseArena m_arena;
    GumboOptions m_options = kGumboDefaultOptions;
    GumboOutput* m_output = nullptr;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) ==
                      (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
           });
}

bool isHtml(const GumboNode* node, GumboTag tag)
{
    return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag &&
           node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

const char* attribute(const GumboNode* node, const char* name)
{
    const GumboAttribute* found = gumbo_get_attribute(&node->v.element.attributes, name);
    return found ? found->value : nullptr;
}

bool attributeIs(const GumboNode* node, const char* name, std::string_view value)
{
    const char* found = attribute(node, name);
    return found && equalsIgnoringCase(found, value);
}

// An attribute's value by the HTML standard's rules for parsing non-negative integers, clamped to
// [min, max] as an IDL attribute that reflects it is: `fallback` when it is absent or no such
// integer, `max` when it is bigger than any integer the browser holds.
std::uint32_t clampedNonNegativeInteger(const char* value, std::uint32_t min, std::uint32_t max,
                                        std::uint32_t fallback)
{
    if (!value)
        return fallback;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* next = value;
    while (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\f' || *next == '\r')
        ++next;
    const bool negative = *next == '-';
    if (*next == '-' || *next == '+')
        ++next;
    if (!isDigit(*next))
        return fallback;
    std::uint64_t number = 0;
    for (; isDigit(*next); ++next) {
        number = std::min<std::uint64_t>(number * 10 + std::uint64_t(*next - '0'), std::uint64_t(max) + 1);
    }
    if (negative)
        return number == 0 ? min : fallback;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(number, min, max));
}

// The one place that reads a cell's spans, as `colSpan` and `rowSpan` give them.
TableSet::CellSpan cellSpanOf(const GumboNode* cell)
{
    return {0, clampedNonNegativeInteger(attribute(cell, "colspan"), 1, MaxColumnSpan, 1),
            clampedNonNegativeInteger(attribute(cell, "rowspan"), 0, MaxRowSpan, 1)};
}

// The parser turns literal control characters (other than white space) into U+FFFD, where a
// browser keeps them. They pass the parser as private-use characters of plane 16 instead,
// U+10FF00 plus their code, and become themselves again in the cell texts. (A document's own
// characters from that small range come out as control characters: a price for a case that
// does not occur.)
constexpr char32_t MaskBase = 0x10FF00;

constexpr bool isMaskedControl(char32_t c)
{
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

void appendMask(std::string& out, char32_t control)
{
    const char32_t c = MaskBase + control;
    out += char(0xF4);
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
}

std::string withControlsMasked(std::string_view html, bool& masked)
{
    const auto isControlByte = [](std::size_t i, std::string_view text) {
        const auto byte = static_cast<unsigned char>(text[i]);
        return (byte < 0x80 && isMaskedControl(byte)) ||
               (byte == 0xC2 && i + 1 < text.size() &&
                isMaskedControl(static_cast<unsigned char>(text[i + 1])));
    };
    // Bytes that may begin a control character; the search runs over every document whole.
    static constexpr auto mayBeginControl = [] {
        std::array<bool, 256> table{};
        for (unsigned byte = 0; byte < 0x80; ++byte)
            table[byte] = isMaskedControl(byte);
        table[0xC2] = true;
        return table;
    }();
    std::size_t first = 0;
    while (first < html.size() &&
           (!mayBeginControl[static_cast<unsigned char>(html[first])] || !isControlByte(first, html)))
        ++first;
    masked = first < html.size();
    if (!masked)
        return {};
    std::string out(html.substr(0, first));
    for (std::size_t i = first; i < html.size(); ++i) {
        const auto byte = static_cast<unsigned char>(html[i]);
        if (byte < 0x80 && isMaskedControl(byte)) {
            appendMask(out, byte);
        } else if (isControlByte(i, html)) {
            appendMask(out, static_cast<unsigned char>(html[++i]));
        } else {
            out += html[i];
        }
    }
    return out;
}

std::string withControlsUnmasked(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xF4 && i + 3 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x8F) {
            const char32_t c = 0x100000 | (char32_t(text[i + 1] & 0x3F) << 12) |
                               (char32_t(text[i + 2] & 0x3F) << 6) | char32_t(text[i + 3] & 0x3F);
            if (c >= MaskBase && isMaskedControl(c - MaskBase)) {
                const char32_t control = c - MaskBase;
                if (control < 0x80) {
                    out += char(control);
                } else {
                    out += char(0xC2);
                    out += char(control);
                }
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The name of an element gumbo has no tag number for.
std::string_view unknownTagName(const GumboNode* node)
{
    GumboStringPiece name = node->v.element.original_tag;
    gumbo_tag_from_original_text(&name);
    return std::string_view(name.data, name.length);
}

const GumboVector& childrenOf(const GumboNode* node)
{
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

// How an element of the HTML namespace is shown by default (the user agent's style sheet).
Display defaultDisplay(const GumboNode* node)
{
    switch (node->v.element.tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_BGSOUND:
        return Display::None;
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
        return Display::Block;
    case GUMBO_TAG_LI:
        return Display::ListItem;
    case GUMBO_TAG_TABLE:
        return Display::Table;
    case GUMBO_TAG_CAPTION:
        return Display::TableCaption;
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL:
        return Display::TableColumn;
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
        return Display::TableRowGroup;
    case GUMBO_TAG_TR:
        return Display::TableRow;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        return Display::TableCell;
    case GUMBO_TAG_RT:
        return Display::RubyText;
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_METER:
    case GUMBO_TAG_PROGRESS:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
        return Display::InlineBlock;
    case GUMBO_TAG_EMBED:
        return attribute(node, "src") ? Display::InlineBlock : Display::None;
    case GUMBO_TAG_UNKNOWN: {
        const std::string_view name = unknownTagName(node);
        if (equalsIgnoringCase(name, "dialog"))
            return attribute(node, "open") ? Display::Block : Display::None;
        if (equalsIgnoringCase(name, "search"))
            return Display::Block;
        if (equalsIgnoringCase(name, "slot"))
            return Display::Contents;
        return Display::Inline;
    }
    default:
        return Display::Inline;
    }
}

// Elements whose content is replaced by what they show (a picture, a control, a frame).
bool showsOwnContentOnly(const GumboNode* node)
{
    switch (node->v.element.tag) {
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_METER:
    case GUMBO_TAG_PROGRESS:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_KEYGEN:
        return true;
    default:
        return false;
    }
}

WhiteSpace defaultWhiteSpace(const GumboNode* node, WhiteSpace inherited)
{
    switch (node->v.element.tag) {
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_TEXTAREA:
        return WhiteSpace::Preserve;
    case GUMBO_TAG_NOBR:
        return WhiteSpace::Collapse;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        return attribute(node, "nowrap") ? WhiteSpace::Collapse : inherited;
    default:
        return inherited;
    }
}

// `align="left"` and `align="right"` make these elements float.
bool alignFloats(const GumboNode* node)
{
    switch (node->v.element.tag) {
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
        break;
    case GUMBO_TAG_INPUT:
        if (!attributeIs(node, "type", "image"))
            return false;
        break;
    default:
        return false;
    }
    return attributeIs(node, "align", "left") || attributeIs(node, "align", "right");
}

template <typename Value>
Value resolved(const Declared<Value>& declared, Value inherited, Value initial, Value otherwise)
{
    switch (declared.kind) {
    case Declared<Value>::Set:
        return declared.value;
    case Declared<Value>::Inherit:
        return inherited;
    case Declared<Value>::Initial:
        return initial;
    case Declared<Value>::Absent:
        break;
    }
    return otherwise;
}

// What the style of an element gives, as far as its text is concerned.
struct ComputedStyle
{
    Display display = Display::Inline;
    bool outOfFlow = false; // floats or is positioned absolutely: laid out apart from the line
    Visibility visibility = Visibility::Visible;
    WhiteSpace whiteSpace = WhiteSpace::Collapse;
    TextTransform transform = TextTransform::None;
    std::string_view language;
};

ComputedStyle computeStyle(const GumboNode* node, const ComputedStyle& parent, bool parentIsFlexOrGrid)
{
    const GumboElement& element = node->v.element;
    const char* styleAttribute = attribute(node, "style");
    const InlineStyle declared = styleAttribute ? parseInlineStyle(styleAttribute) : InlineStyle();

    ComputedStyle style;
    style.visibility =
        resolved(declared.visibility, parent.visibility, Visibility::Visible, parent.visibility);
    style.transform =
        resolved(declared.textTransform, parent.transform, TextTransform::None, parent.transform);
    const char* language = attribute(node, "lang");
    style.language = language ? std::string_view(language) : parent.language;

    bool floats = false;
    if (element.tag_namespace == GUMBO_NAMESPACE_HTML) {
        Display display = defaultDisplay(node);
        if (attribute(node, "hidden") && !attributeIs(node, "hidden", "until-found"))
            display = Display::None;
        display = resolved(declared.display, parent.display, Display::Inline, display);
        // The user agent's own !important rules win over any style attribute.
        if ((element.tag == GUMBO_TAG_INPUT && attributeIs(node, "type", "hidden")) ||
            (element.tag == GUMBO_TAG_AUDIO && !attribute(node, "controls")))
            display = Display::None;
        style.display = display;
        style.whiteSpace = resolved(declared.whiteSpace, parent.whiteSpace, WhiteSpace::Collapse,
                                    defaultWhiteSpace(node, parent.whiteSpace));
        floats = alignFloats(node);
    } else {
        style.display = resolved(declared.display, parent.display, Display::Inline, Display::Inline);
        style.whiteSpace =
            resolved(declared.whiteSpace, parent.whiteSpace, WhiteSpace::Collapse, parent.whiteSpace);
        if (element.tag_namespace == GUMBO_NAMESPACE_MATHML && element.tag == GUMBO_TAG_MI &&
            declared.textTransform.kind == Declared<TextTransform>::Absent && !attribute(node, "mathvariant"))
            style.transform = TextTransform::MathAuto;
    }
    if (declared.floating.kind != Declared<bool>::Absent)
        floats = declared.floating.kind == Declared<bool>::Set && declared.floating.value;
    const bool positioned = declared.outOfFlow.kind == Declared<bool>::Set && declared.outOfFlow.value;
    style.outOfFlow =
        (floats || positioned) && style.display != Display::None && style.display != Display::Contents;
    if (style.outOfFlow || parentIsFlexOrGrid)
        style.display = blockified(style.display);
    return style;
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
    const GumboNode* node;
    std::uint32_t nextChild = 0;
    ChildMode childMode = ChildMode::Flow;
    Exit exit = Exit::Nothing;
    std::uint8_t lineBreaks = 0; // required line breaks at the start and the end, when visible
    ComputedStyle style;
    // A table: its last rendered row; a row: its last rendered cell.
    const GumboNode* lastPart = nullptr;
    std::size_t tableFrame = NoIndex; // the nearest rendered table around
    std::size_t rowGroup = NoIndex;   // the parent of table rows: the number of their row group
    std::size_t table = NoIndex;      // an HTML table element: its number in the document
    std::size_t row = NoIndex;        // a row of a table: its index among all rows
    std::size_t cell = NoIndex;       // a cell of such a row: its index among all cells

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
    std::uint32_t begin = 0; // rendered text positions
    std::uint32_t end = 0;
    std::uint32_t rawBegin = 0; // in the raw text of the parts that are not rendered
    std::uint32_t rawEnd = 0;
};
static_assert(sizeof(CellRecord) == 24);

// A cell that spans more than one slot; few cells do, so they are kept apart from CellRecord.
struct SpanRecord
{
    std::uint32_t cell; // index into the cell records
    std::uint32_t columns;
    std::uint32_t rows;
};

bool isWhitespaceOnly(const GumboNode* text)
{
    if (text->type == GUMBO_NODE_WHITESPACE)
        return true;
    for (const char* c = text->v.text.text; *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r' && *c != '\f')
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
    explicit TableCollector(bool controlsMasked) : m_controlsMasked(controlsMasked) {}
    // The walk needs the tree; tableSet() does not, so the tree can go before it runs.
    void walk(const GumboNode* document);
    TableSet tableSet();

private:
    void enterElement(const GumboNode* node);
    void enterSelectItem(Frame& frame);
    void enterSvgShape(Frame& frame, const Frame& parent);
    void enterBox(Frame& frame, const Frame& parent);
    void leaveElement(const Frame& frame);
    void addText(const Frame& parent, const GumboNode* node);
    void recordStructure(Frame& frame);
    void recordCellEnd(const Frame& frame);
    bool isLastPart(const Frame& frame) const;
    bool nextSiblingBoxIs(Display display) const;
    const GumboNode* lastRenderedPart(const GumboNode* node, Display display,
                                      const ComputedStyle& style) const;

    std::vector<Frame> m_stack;
    std::vector<RenderedText::Line> m_savedLines;
    RenderedText m_text;
    std::string m_rawText; // text of the parts that are not rendered, in tree order
    std::string m_optionLabel;
    std::size_t m_tableCount = 0;
    std::vector<RowRecord> m_rows;
    std::vector<CellRecord> m_cells;
    std::vector<SpanRecord> m_spans; // in the order of the cell records
    std::uint32_t m_rowGroupCount = 0;
    std::size_t m_openCells = 0; // cells entered and not yet left
    bool m_controlsMasked;
};

void TableCollector::walk(const GumboNode* document)
{
    Frame root;
    root.node = document;
    root.style.display = Display::Block;
    m_stack.push_back(root);
    while (!m_stack.empty()) {
        Frame& top = m_stack.back();
        const GumboVector& children = childrenOf(top.node);
        if (top.nextChild == children.length) {
            const Frame frame = top;
            m_stack.pop_back();
            leaveElement(frame);
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[top.nextChild++]);
        switch (child->type) {
        case GUMBO_NODE_ELEMENT:
            enterElement(child);
            break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            addText(top, child);
            break;
        default: // comments; and a template's content is not part of the document
            break;
        }
    }
}

void TableCollector::addText(const Frame& parent, const GumboNode* node)
{
    // Only cells' texts are ever read: text outside every cell is not kept. A cell is a box of
    // its own, so nothing outside it changes how its text is laid out.
    if (m_openCells == 0)
        return;
    const std::string_view text = node->v.text.text;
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
        if (parent.style.whiteSpace != WhiteSpace::Preserve && isWhitespaceOnly(node))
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

void TableCollector::enterElement(const GumboNode* node)
{
    const Frame& parent = m_stack.back();
    Frame frame;
    frame.node = node;
    frame.style = parent.style;
    switch (parent.childMode) {
    case ChildMode::NotRendered:
        frame.childMode = ChildMode::NotRendered;
        break;
    case ChildMode::SelectItems:
        enterSelectItem(frame);
        break;
    case ChildMode::OptionLabel:
        frame.childMode = isHtml(node, GUMBO_TAG_SCRIPT) ? ChildMode::NotRendered : ChildMode::OptionLabel;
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
    m_stack.push_back(frame);
}

// A select shows its options one below the other, and nothing else.
void TableCollector::enterSelectItem(Frame& frame)
{
    if (isHtml(frame.node, GUMBO_TAG_OPTION)) {
        frame.childMode = ChildMode::OptionLabel;
        frame.exit = Exit::Option;
        frame.lineBreaks = 1;
    } else if (isHtml(frame.node, GUMBO_TAG_OPTGROUP)) {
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
    const GumboElement& element = frame.node->v.element;
    frame.style = computeStyle(frame.node, parent.style, false);
    const std::string_view name = element.tag == GUMBO_TAG_UNKNOWN ? unknownTagName(frame.node) : "";
    if (frame.style.display == Display::None || element.tag_namespace != GUMBO_NAMESPACE_SVG) {
        frame.childMode = ChildMode::NotRendered;
    } else if (element.tag == GUMBO_TAG_FOREIGNOBJECT || equalsIgnoringCase(name, "text")) {
        frame.childMode = ChildMode::Flow;
        frame.exit = Exit::Block;
        frame.lineBreaks = 1;
        m_text.endLine();
        if (frame.style.visibility == Visibility::Visible)
            m_text.appendRequiredLineBreaks(frame.lineBreaks);
    } else {
        const bool container = element.tag == GUMBO_TAG_SVG || element.tag == GUMBO_TAG_A ||
                               equalsIgnoringCase(name, "g") || equalsIgnoringCase(name, "switch");
        frame.childMode = container ? ChildMode::SvgShapes : ChildMode::NotRendered;
    }
}

// An element laid out in the page: what its box adds to the text around it, and how its
// children are laid out.
void TableCollector::enterBox(Frame& frame, const Frame& parent)
{
    const GumboNode* node = frame.node;
    const GumboElement& element = node->v.element;
    const bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
    frame.style = computeStyle(node, parent.style, parent.childMode == ChildMode::FlexItems);
    ComputedStyle& style = frame.style;
    const bool visible = style.visibility == Visibility::Visible;
    // A form inside a table is left empty by the parser and has no box there.
    const bool formInTable =
        parent.childMode == ChildMode::TableParts && html && element.tag == GUMBO_TAG_FORM;
    if (style.display == Display::None || formInTable) {
        frame.childMode = ChildMode::NotRendered;
        return;
    }
    if (style.display == Display::Contents) {
        frame.childMode = parent.childMode;
        return;
    }
    if (html && element.tag == GUMBO_TAG_BR) {
        m_text.appendLineBreak(visible);
        return;
    }
    frame.lineBreaks = html && element.tag == GUMBO_TAG_P ? 2 : isBlockLevel(style.display) ? 1 : 0;
    // An svg picture sits in the line like an image.
    const bool svgPicture = element.tag_namespace == GUMBO_NAMESPACE_SVG &&
                            (parent.node->type != GUMBO_NODE_ELEMENT ||
                             parent.node->v.element.tag_namespace != GUMBO_NAMESPACE_SVG);
    if (svgPicture && style.display == Display::Inline)
        style.display = Display::InlineBlock;
    if (element.tag_namespace == GUMBO_NAMESPACE_MATHML && style.display == Display::Inline) {
        // Inside a formula every element is a box of its own; the formula sits in the line.
        const bool formula = element.tag == GUMBO_TAG_MATH;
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
        else if (html && element.tag == GUMBO_TAG_SELECT)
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
    const GumboNode* node = frame.node;
    if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return;
    Frame& parent = m_stack.back();
    switch (node->v.element.tag) {
    case GUMBO_TAG_TABLE:
        frame.table = m_tableCount++;
        break;
    case GUMBO_TAG_TR: {
        std::uint8_t section = 1;
        std::size_t table = parent.table;
        if (table == Frame::NoIndex && m_stack.size() >= 2 &&
            (isHtml(parent.node, GUMBO_TAG_THEAD) || isHtml(parent.node, GUMBO_TAG_TBODY) ||
             isHtml(parent.node, GUMBO_TAG_TFOOT))) {
            table = m_stack[m_stack.size() - 2].table;
            section = isHtml(parent.node, GUMBO_TAG_THEAD) ? 0 : isHtml(parent.node, GUMBO_TAG_TFOOT) ? 2 : 1;
        }
        if (table != Frame::NoIndex) {
            frame.row = m_rows.size();
            if (parent.rowGroup == Frame::NoIndex)
                parent.rowGroup = m_rowGroupCount++;
            m_rows.push_back({table, section, static_cast<std::uint32_t>(parent.rowGroup)});
        }
        break;
    }
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        if (parent.row != Frame::NoIndex) {
            frame.cell = m_cells.size();
            CellRecord cell{static_cast<std::uint32_t>(parent.row),
                            parent.childMode != ChildMode::NotRendered &&
                                frame.childMode != ChildMode::NotRendered};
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
const GumboNode* TableCollector::lastRenderedPart(const GumboNode* node, Display display,
                                                  const ComputedStyle& style) const
{
    const Display part = display == Display::TableRow ? Display::TableCell : Display::TableRow;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = children.length; i-- > 0;) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type != GUMBO_NODE_ELEMENT)
            continue;
        const ComputedStyle childStyle = computeStyle(child, style, false);
        if (childStyle.display == part)
            return child;
        if (display != Display::Table || childStyle.display != Display::TableRowGroup)
            continue;
        const GumboVector& rows = child->v.element.children;
        for (unsigned j = rows.length; j-- > 0;) {
            const auto* row = static_cast<const GumboNode*>(rows.data[j]);
            if (row->type == GUMBO_NODE_ELEMENT && computeStyle(row, childStyle, false).display == part)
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
    const GumboNode* last = nullptr;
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
    const GumboVector& siblings = childrenOf(parent.node);
    for (unsigned i = parent.nextChild; i < siblings.length; ++i) {
        const auto* sibling = static_cast<const GumboNode*>(siblings.data[i]);
        if (sibling->type == GUMBO_NODE_TEXT || sibling->type == GUMBO_NODE_CDATA)
            return false;
        if (sibling->type != GUMBO_NODE_ELEMENT)
            continue;
        const Display siblingDisplay = computeStyle(sibling, parent.style, false).display;
        if (siblingDisplay != Display::None)
            return siblingDisplay == display;
    }
    return false;
}

void TableCollector::leaveElement(const Frame& frame)
{
    const bool visible = frame.style.visibility == Visibility::Visible;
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
        tables.beginTable();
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
                tables.addCell(m_controlsMasked ? withControlsUnmasked(text) : text, span.columns, span.rows);
            }
        }
    }
    return tables;
}

} // namespace

namespace {

// Whether an element may stand before a late `<meta>` in the head, as a browser looks for one
// there: an element the parser added, or one a head may hold. Any other ends the search.
bool mayPrecedeLateMeta(const GumboNode* element)
{
    if (element->parse_flags & GUMBO_INSERTION_IMPLIED)
        return true;
    if (element->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (element->v.element.tag) {
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_OBJECT:
        return true;
    default:
        return false;
    }
}

// The encoding the first `<meta>` element of a document's head declares, or an empty string:
// what a browser honours when its prescan found nothing. It looks as far as the head goes: up to
// the first element of the text that a head cannot hold (a `<template>` too), or an explicit
// `</head>`; text does not end it. A `<meta>` in a script, a comment or the like is no element.
std::string encodingDeclaredInHead(const GumboNode* document)
{
    std::optional<unsigned> headEnd;
    std::vector<const GumboNode*> stack;
    const auto pushChildren = [&stack](const GumboNode* node) {
        const GumboVector& children = childrenOf(node);
        for (unsigned i = children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    };
    pushChildren(document);
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_TEMPLATE)
            return {};
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& element = node->v.element;
        if (!mayPrecedeLateMeta(node) || (headEnd && element.start_pos.offset > *headEnd))
            return {};
        if (isHtml(node, GUMBO_TAG_META)) {
            std::vector<std::pair<std::string_view, std::string_view>> attributes;
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                attributes.emplace_back(attribute->name, attribute->value);
            }
            if (std::string encoding = encodingOfMeta(attributes); !encoding.empty())
                return encoding;
        } else if (isHtml(node, GUMBO_TAG_HEAD) && element.original_end_tag.length > 0) {
            headEnd = element.end_pos.offset;
        }
        pushChildren(node);
    }
    return {};
}

// With `owner`, the string `utf8Html` views is freed as soon as the parse is done; with
// `dropPages`, its pages are given back then. With `readIn`, the text is `utf8Html` read in that
// encoding, and when the document's head names another one, nothing comes back and `readIn`
// holds that one.
std::optional<TableSet> extract(std::string_view utf8Html, std::string* owner,
                                const std::function<void()>* dropPages, std::string* readIn)
{
    // The parser needs far more memory than any machine has long before this.
    if (utf8Html.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    bool masked = false;
    std::string maskedHtml = withControlsMasked(utf8Html, masked);
    if (masked && owner)
        std::string().swap(*owner); // the masked copy is what gets parsed
    TableCollector collector(masked);
    {
        ParsedHtml parsed(masked ? std::string_view(maskedHtml) : utf8Html);
        if (readIn) {
            std::string declared = encodingDeclaredInHead(parsed.document());
            if (!declared.empty() && declared != *readIn) {
                *readIn = std::move(declared);
                return std::nullopt;
            }
        }
        // A small document's text costs less memory than a walk over its tree to free it costs time.
        constexpr std::size_t WorthFreeing = std::size_t(4) << 20;
        if (masked || (owner && utf8Html.size() >= WorthFreeing)) {
            parsed.detachFromInput();
            std::string& input = masked ? maskedHtml : *owner;
            // As big as the file: gone before the walk adds its own data. (Assigning an empty
            // string would keep the buffer.)
            std::string().swap(input);
        }
        if (dropPages) // the few names the walk reads come back from the file
            (*dropPages)();
        collector.walk(parsed.document());
    } // the tree's memory is given back before the cell texts are laid out
    return collector.tableSet();
}

// With `owner`, the string `bytes` views is freed as soon as it is no longer needed; with
// `dropPages`, its pages are given back then.
TableSet extractFromBytes(std::string_view bytes, std::string* owner, const std::function<void()>* dropPages)
{
    HtmlReading reading = readHtmlBytes(bytes);
    if (reading.metaMayDecide) {
        // The bytes stay until the tree has shown whether they must be read again.
        std::string* text = reading.converted ? &*reading.converted : nullptr;
        if (std::optional<TableSet> tables =
                extract(text ? std::string_view(*text) : bytes, text, dropPages, &reading.encoding))
            return std::move(*tables);
        reading.converted = decodeHtmlAs(bytes, reading.encoding);
    }
    if (!reading.converted)
        return *extract(bytes, owner, dropPages, nullptr);
    // The bytes are gone before the parser's tree grows.
    if (owner)
        std::string().swap(*owner);
    if (dropPages)
        (*dropPages)();
    return *extract(*reading.converted, &*reading.converted, nullptr, nullptr);
}

} // namespace

TableSet extractTables(std::string_view utf8Html)
{
    return *extract(utf8Html, nullptr, nullptr, nullptr);
}

TableSet extractTables(std::string&& utf8Html)
{
    return *extract(utf8Html, &utf8Html, nullptr, nullptr);
}

TableSet extractTables(std::string_view utf8Html, const std::function<void()>& dropPages)
{
    return *extract(utf8Html, nullptr, &dropPages, nullptr);
}

TableSet extractTablesFromBytes(std::string_view bytes)
{
    return extractFromBytes(bytes, nullptr, nullptr);
}

TableSet extractTablesFromBytes(std::string&& bytes)
{
    return extractFromBytes(bytes, &bytes, nullptr);
}

TableSet extractTablesFromBytes(std::string_view bytes, const std::function<void()>& dropPages)
{
    return extractFromBytes(bytes, nullptr, &dropPages);
}

std::string htmlEncoding(std::string_view bytes)
{
    const HtmlReading reading = readHtmlBytes(bytes);
    if (!reading.metaMayDecide)
        return reading.encoding;
    const ParsedHtml parsed(reading.converted ? std::string_view(*reading.converted) : bytes);
    std::string declared = encodingDeclaredInHead(parsed.document());
    return declared.empty() ? reading.encoding : declared;
}

} // namespace orvello
