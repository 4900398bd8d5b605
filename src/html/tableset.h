#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvello {

// The limits of a cell's `colSpan` and `rowSpan` in the HTML table model.
inline constexpr std::uint32_t MaxColumnSpan = 1000;
inline constexpr std::uint32_t MaxRowSpan = 65534;

// The enclosing table of a table that is not inside another.
inline constexpr std::uint64_t NoTable = ~std::uint64_t(0);

// Every table of a document, in document order (nested tables included), with each table's
// rows in `table.rows` order and each row's cell texts (UTF-8, as `innerText` renders them),
// the cells that span more than one slot, and where the rows' groups (the rows sharing a parent
// element) begin, which cells are header cells (`th`), and what a listing of the tables shows of
// each: the table it is inside, its `id`, `class` and caption. Flat arrays and no pointers, so that a parser
// process can hand it over as it is. A set either owns its arrays (built here) or views arrays that something
// else keeps alive (a mapped reply of the parser process, so that a big document's text never has to be
// copied onto the heap).
class TableSet
{
public:
    struct Range
    {
        std::uint64_t begin;
        std::uint64_t end;
    };

    // A cell whose spans are not 1 by 1.
    struct CellSpan
    {
        std::uint64_t cell;    // its index among all cells of the set
        std::uint32_t columns; // 1 .. MaxColumnSpan
        std::uint32_t rows;    // 0 (to the end of its row group) .. MaxRowSpan

        bool operator==(const CellSpan&) const = default;
    };

    // What a table is besides its cells. The ends are offsets into the facts' text, which holds
    // each table's id, class and caption in turn, table after table.
    struct TableFacts
    {
        std::uint64_t parent; // the nearest table it is inside, or NoTable
        std::uint64_t depth;  // how many tables it is inside
        std::uint64_t idEnd;
        std::uint64_t classEnd;
        std::uint64_t captionEnd;

        bool operator==(const TableFacts&) const = default;
    };

    // What beginTable() is told of a table.
    struct TableInfo
    {
        std::uint64_t parent = NoTable; // an earlier table
        std::string_view id;
        std::string_view className;
        std::string_view caption;
    };

    // The flat arrays: cellEnds are end offsets into text, rowEnds end indices into cellEnds,
    // tableEnds end indices into rowEnds. Spans are rare, and so are row groups beyond a
    // table's first, so both are sparse: spans sorted by cell, groupStarts the rows (never a
    // table's first row, which always begins one) where a new group begins, in order; so are
    // header cells, headerCells in order, and the tables a selector matched, selectedTables in
    // order. tableFacts has one entry a table.
    struct Arrays
    {
        std::string_view text;
        std::span<const std::uint64_t> cellEnds;
        std::span<const std::uint64_t> rowEnds;
        std::span<const std::uint64_t> tableEnds;
        std::span<const CellSpan> spans;
        std::span<const std::uint64_t> groupStarts;
        std::span<const std::uint64_t> headerCells;
        std::span<const TableFacts> tableFacts;
        std::string_view factText;
        std::span<const std::uint64_t> selectedTables;

        // Whether every end lies within what it indexes and no range runs backwards, so that
        // no accessor can read out of bounds; and whether each table's enclosing table comes
        // before it and its depth is that table's plus one.
        bool isConsistent() const;
    };

    std::size_t tableCount() const { return arrays().tableEnds.size(); }
    Range rowsOf(std::size_t table) const { return rangeOf(arrays().tableEnds, table); }
    Range cellsOf(std::uint64_t row) const { return rangeOf(arrays().rowEnds, row); }
    std::string_view cellText(std::uint64_t cell) const
    {
        const Arrays all = arrays();
        const Range range = rangeOf(all.cellEnds, cell);
        return all.text.substr(range.begin, range.end - range.begin);
    }

    // The table `table` is inside, if any.
    std::optional<std::size_t> parentOf(std::size_t table) const
    {
        const std::uint64_t parent = arrays().tableFacts[table].parent;
        return parent == NoTable ? std::nullopt : std::optional<std::size_t>(parent);
    }
    // 0 for a table not inside another.
    std::size_t depthOf(std::size_t table) const { return arrays().tableFacts[table].depth; }
    // The values of its `id` and `class` attributes (empty when absent) and the text of its caption.
    std::string_view idOf(std::size_t table) const { return factOf(table, 0); }
    std::string_view classOf(std::size_t table) const { return factOf(table, 1); }
    std::string_view captionOf(std::size_t table) const { return factOf(table, 2); }
    // Whether the cell is a `th`.
    bool isHeaderCell(std::uint64_t cell) const;
    // Whether a CSS selector the set was built with matched the table (never without one).
    bool isSelected(std::size_t table) const;

    // The spanning cells among `cells`, in order.
    std::span<const CellSpan> spansOf(Range cells) const;
    // The rows among `rows` that begin a row group other than their table's first, in order.
    std::span<const std::uint64_t> groupStartsOf(Range rows) const;

    // Building, in order: a table, then its rows, then each row's cells. Only for a set that
    // owns its arrays.
    void beginTable(const TableInfo& info);
    void beginTable() { beginTable(TableInfo()); }
    // Marks the table last begun as one a selector matched.
    void selectTable() { m_selectedTables.push_back(m_tableEnds.size() - 1); }
    // `startsGroup`: the row's parent element is not the previous row's (ignored for a table's
    // first row).
    void beginRow(bool startsGroup = false)
    {
        const std::uint64_t tableBegin = m_tableEnds.size() > 1 ? m_tableEnds[m_tableEnds.size() - 2] : 0;
        if (startsGroup && m_rowEnds.size() > tableBegin)
            m_groupStarts.push_back(m_rowEnds.size());
        m_rowEnds.push_back(m_cellEnds.size());
        ++m_tableEnds.back();
    }
    void addCell(std::string_view text, std::uint32_t columns = 1, std::uint32_t rows = 1,
                 bool header = false)
    {
        if (columns != 1 || rows != 1)
            m_spans.push_back({m_cellEnds.size(), columns, rows});
        if (header)
            m_headerCells.push_back(m_cellEnds.size());
        m_text.append(text);
        m_cellEnds.push_back(m_text.size());
        ++m_rowEnds.back();
    }

    // The raw arrays, for handing the set between processes.
    Arrays arrays() const
    {
        if (m_keeper)
            return m_viewed;
        return {m_text,        m_cellEnds,    m_rowEnds,    m_tableEnds, m_spans,
                m_groupStarts, m_headerCells, m_tableFacts, m_factText,  m_selectedTables};
    }
    // Without `tableFacts`, every table is one not inside another, with no id, class or caption.
    static TableSet fromArrays(std::string text, std::vector<std::uint64_t> cellEnds,
                               std::vector<std::uint64_t> rowEnds, std::vector<std::uint64_t> tableEnds,
                               std::vector<CellSpan> spans = {}, std::vector<std::uint64_t> groupStarts = {},
                               std::vector<std::uint64_t> headerCells = {},
                               std::vector<TableFacts> tableFacts = {}, std::string factText = {},
                               std::vector<std::uint64_t> selectedTables = {});
    // A set that views `arrays` (which must be consistent) inside memory that `keeper` keeps alive.
    static TableSet viewing(std::shared_ptr<const void> keeper, Arrays arrays);

    bool operator==(const TableSet& other) const;

private:
    static Range rangeOf(std::span<const std::uint64_t> ends, std::uint64_t index)
    {
        return {index ? ends[index - 1] : 0, ends[index]};
    }
    // The id (0), class (1) or caption (2) of a table.
    std::string_view factOf(std::size_t table, int which) const;

    std::string m_text;
    std::vector<std::uint64_t> m_cellEnds;  // end offset in m_text of each cell
    std::vector<std::uint64_t> m_rowEnds;   // end index into m_cellEnds of each row
    std::vector<std::uint64_t> m_tableEnds; // end index into m_rowEnds of each table
    std::vector<CellSpan> m_spans;
    std::vector<std::uint64_t> m_groupStarts;
    std::vector<std::uint64_t> m_headerCells;
    std::vector<TableFacts> m_tableFacts;
    std::string m_factText;
    std::vector<std::uint64_t> m_selectedTables;
    std::shared_ptr<const void> m_keeper; // set when the set views m_viewed instead
    Arrays m_viewed;
};

} // namespace orvello
