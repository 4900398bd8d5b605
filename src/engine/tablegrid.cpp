/*
 * Lays out a table's cells in a grid of slots and reports each row's slots. The constructor finds
 * the width: without spans it is the widest row's cell count, and with spans it runs the placement
 * pass once and takes the furthest slot any row reaches. The placement pass walks the rows in
 * order. For each row it keeps the cells from earlier rows of the same group that still reach
 * down, paints them into an ordered map of runs, and then gives the row's own cells the first free
 * slots.
 */
#include "tablegrid.h"

#include <algorithm>
#include <map>
#include <vector>

namespace orvello {

namespace {

// The runs of one row so far, by first slot.
using PaintedRuns = std::map<std::uint64_t, TableGrid::Run>;

// Gives the slots [from, to) that no run holds yet to `owner`.
void paint(PaintedRuns& runs, std::uint64_t from, std::uint64_t to, std::size_t owner)
{
    // Starts past any run that begins at or before `from` and still covers it. Example: with run
    // [2,4) held and paint(0,6,1), [0,2) is added before it, from jumps to 4, and [4,6) is added
    // at the end.
    auto next = runs.upper_bound(from);
    if (next != runs.begin())
        from = std::max(from, std::prev(next)->second.to);
    for (; from < to; ++next) {
        if (next == runs.end() || next->first >= to) {
            runs.emplace_hint(next, from, TableGrid::Run{from, to, owner});
            return;
        }
        if (next->first > from)
            runs.emplace_hint(next, from, TableGrid::Run{from, next->first, owner});
        from = std::max(from, next->second.to);
    }
}

// The first slot from `column` on that no run holds.
std::uint64_t firstFree(const PaintedRuns& runs, std::uint64_t column)
{
    auto next = runs.upper_bound(column);
    if (next != runs.begin())
        column = std::max(column, std::prev(next)->second.to);
    // Every run that touches or holds `column` pushes it to that run's end. Runs [0,2) and [2,3)
    // from column 1 give 3.
    for (; next != runs.end() && next->first <= column; ++next)
        column = std::max(column, next->second.to);
    return column;
}

} // namespace

TableGrid::TableGrid(const TableSet& tables, std::size_t table)
    : m_tables(tables), m_rows(tables.rowsOf(table))
{
    // An empty table has no cells to ask spans for. Otherwise spans are asked for every cell from
    // the first row's first to the last row's last.
    if (m_rows.begin < m_rows.end)
        m_spans = tables.spansOf({tables.cellsOf(m_rows.begin).begin, tables.cellsOf(m_rows.end - 1).end});
    if (m_spans.empty()) {
        for (std::uint64_t row = m_rows.begin; row < m_rows.end; ++row) {
            const TableSet::Range cells = tables.cellsOf(row);
            m_width = std::max(m_width, cells.end - cells.begin);
        }
        return;
    }
    // The width is where the last run of the widest row ends.
    forEachRowWithSpans([&](const Row& row) {
        if (!row.runs.empty())
            m_width = std::max(m_width, row.runs.back().to);
    });
}

void TableGrid::forEachRowWithSpans(const std::function<void(const Row&)>& visit) const
{
    const std::span<const std::uint64_t> groupStarts = m_tables.groupStartsOf(m_rows);
    std::size_t nextSpan = 0;
    std::size_t nextGroupStart = 0;
    // Starting at the first row makes that row open the first group.
    std::uint64_t groupEnd = m_rows.begin;
    std::vector<Placement> placements; // the cells above that reach into the row, then its own
    std::vector<Run> runs;
    PaintedRuns painted;
    for (std::uint64_t row = m_rows.begin; row < m_rows.end; ++row) {
        if (row >= groupEnd) { // no cell reaches across groups
            // Passes every group start at or before this row; the next start, or the table's end,
            // closes the group.
            while (nextGroupStart < groupStarts.size() && groupStarts[nextGroupStart] <= row)
                ++nextGroupStart;
            groupEnd = nextGroupStart < groupStarts.size() ? groupStarts[nextGroupStart] : m_rows.end;
            placements.clear();
        }
        // Those placed earlier keep their order: of two cells that cover a slot, the earlier has it.
        std::erase_if(placements, [&](const Placement& placement) { return placement.endRow <= row; });
        // The runs are painted anew for each row from the placements in order, so the earliest
        // placement keeps a slot two cells cover.
        painted.clear();
        for (std::size_t owner = 0; owner < placements.size(); ++owner)
            paint(painted, placements[owner].column, placements[owner].column + placements[owner].columns,
                  owner);

        const TableSet::Range cells = m_tables.cellsOf(row);
        std::uint64_t column = 0;
        for (std::uint64_t cell = cells.begin; cell < cells.end; ++cell) {
            std::uint32_t columns = 1;
            std::uint32_t rows = 1;
            // Spans come only for some cells, sorted by cell, so one cursor walks them alongside
            // the cells.
            if (nextSpan < m_spans.size() && m_spans[nextSpan].cell == cell) {
                columns = m_spans[nextSpan].columns;
                rows = m_spans[nextSpan].rows;
                ++nextSpan;
            }
            column = firstFree(painted, column);
            // A span is cut at the group's end. A cell at row 5 spanning 4 rows in a group ending
            // at row 7 ends at 7; a span of 0 also ends at 7.
            const std::uint64_t endRow = rows == 0 ? groupEnd : std::min<std::uint64_t>(groupEnd, row + rows);
            placements.push_back({cell, row, column, endRow, columns});
            // Only slots that are still free are painted, so a cell that runs into one placed from
            // above keeps just the rest.
            paint(painted, column, column + columns, placements.size() - 1);
            column += columns;
        }

        runs.clear();
        for (const auto& [from, run] : painted)
            runs.push_back(run);
        // An empty sideBySide makes the row read its runs. Runs and placements are buffers reused
        // for the next row, so they hold only during visit.
        visit(Row{m_tables, row, m_width, {0, 0}, runs, placements});
    }
}

} // namespace orvello
