#pragma once

#include "tableset.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace orvello {

// The rows of a table's grid as the HTML table model forms it: the table's rows in groups (the
// rows sharing a parent element, in `table.rows` order); within a group each row's cells take
// the first slots that no cell placed before covers, and each cell covers its column span times
// its row span (a row span of 0, or one past the group's end, reaches to the group's end) except
// the slots an earlier cell already covers. Every row is as wide as the table's widest.
class TableGrid
{
public:
    // Where a cell stands: its first slot, and how far it reaches.
    struct Placement
    {
        std::uint64_t cell;
        std::uint64_t row;    // the row of its first slot
        std::uint64_t column; // the column of its first slot
        std::uint64_t endRow; // one past its last row
        std::uint32_t columns;
    };
    // Slots [from, to) of one row that one cell covers.
    struct Run
    {
        std::uint64_t from;
        std::uint64_t to;
        std::size_t owner; // index into the row's placements
    };

    class Row
    {
    public:
        // Calls `field(text)` for each slot of the table's width: the text of the cell that covers
        // it (with `repeat` in every slot it covers, otherwise only in its first), "" where no
        // cell does. Nothing at all for a row that no cell covers.
        template <typename Field> void forEachSlot(bool repeat, Field&& field) const
        {
            std::uint64_t column = 0;
            if (sideBySide.begin < sideBySide.end) { // no cell spans: the row's own cells, padded
                for (std::uint64_t cell = sideBySide.begin; cell < sideBySide.end; ++cell, ++column)
                    field(tables.cellText(cell));
                for (; column < width; ++column)
                    field(std::string_view());
                return;
            }
            if (runs.empty())
                return;
            for (const Run& run : runs) {
                for (; column < run.from; ++column)
                    field(std::string_view());
                const Placement& owner = placements[run.owner];
                const std::string_view text = tables.cellText(owner.cell);
                for (; column < run.to; ++column)
                    field(repeat || (column == owner.column && index == owner.row) ? text
                                                                                   : std::string_view());
            }
            for (; column < width; ++column)
                field(std::string_view());
        }

        const TableSet& tables;
        std::uint64_t index; // among the set's rows
        std::uint64_t width;
        // Either the row's own cells, one slot each, where no cell of the table spans...
        TableSet::Range sideBySide;
        // ...or the runs of slots that cells cover, in order.
        std::span<const Run> runs;
        std::span<const Placement> placements;
    };

    TableGrid(const TableSet& tables, std::size_t table);

    std::uint64_t width() const { return m_width; }
    // Calls `visit(row)` for each row of the table, in order.
    template <typename Visit> void forEachRow(Visit&& visit) const
    {
        if (!m_spans.empty())
            return forEachRowWithSpans(visit);
        for (std::uint64_t row = m_rows.begin; row < m_rows.end; ++row)
            visit(Row{m_tables, row, m_width, m_tables.cellsOf(row), {}, {}});
    }

private:
    void forEachRowWithSpans(const std::function<void(const Row&)>& visit) const;

    const TableSet& m_tables;
    TableSet::Range m_rows;
    std::span<const TableSet::CellSpan> m_spans; // of the table's cells
    std::uint64_t m_width = 0;
};

} // namespace orvello
