/*
 * Stores a page's tables as flat arrays: all cell text in one string, cell ends as offsets into
 * it, row ends as counts of cells, and table ends as counts of rows. Sorted side arrays hold
 * spans, row-group starts, header cells, per-table facts and selected tables. beginTable appends a
 * table's facts and text, and every lookup reads through arrays(). fromArrays fills owned vectors,
 * while viewing stores an Arrays with a keeper object. isConsistent checks the sorting and bounds
 * that the binary searches here depend on.
 */
#include "tableset.h"

#include <algorithm>

namespace orvello {

namespace {

// Ends may repeat, giving an empty element, but must not decrease. For example, cellEnds {3,3,7}
// over 7 bytes of text gives cells of 3, 0 and 4 bytes.
bool endsAreConsistent(std::span<const std::uint64_t> ends, std::uint64_t indexedSize)
{
    return std::is_sorted(ends.begin(), ends.end()) && (ends.empty() || ends.back() <= indexedSize);
}

// Strictly increasing indices below `size`.
bool indicesAreConsistent(std::span<const std::uint64_t> indices, std::uint64_t size)
{
    // adjacent_find with greater_equal stops at the first pair with a >= b. Finding none means the
    // indices are strictly increasing, so duplicates fail.
    return std::ranges::adjacent_find(indices, std::greater_equal<>()) == indices.end() &&
           (indices.empty() || indices.back() < size);
}

// Columns must be 1 to MaxColumnSpan, while rows may be 0 up to MaxRowSpan. There is at most one
// span per cell, sorted by cell, so spansOf can use lower_bound.
bool spansAreConsistent(std::span<const TableSet::CellSpan> spans, std::uint64_t cellCount)
{
    const auto isValid = [](const TableSet::CellSpan& span) {
        return span.columns >= 1 && span.columns <= MaxColumnSpan && span.rows <= MaxRowSpan;
    };
    const auto outOfOrder = [](const TableSet::CellSpan& a, const TableSet::CellSpan& b) {
        return a.cell >= b.cell;
    };
    return std::ranges::all_of(spans, isValid) &&
           std::ranges::adjacent_find(spans, outOfOrder) == spans.end() &&
           (spans.empty() || spans.back().cell < cellCount);
}

// One entry a table; each enclosing table comes before the table inside it, one level up; the
// id, class and caption texts follow one another in the facts' text.
bool tableFactsAreConsistent(std::span<const TableSet::TableFacts> facts, std::uint64_t tableCount,
                             std::uint64_t factTextSize)
{
    if (facts.size() != tableCount)
        return false;
    std::uint64_t end = 0;
    // A parent must have a smaller index, so a table's depth is always derived from an already
    // checked entry. `end` carries the previous table's caption end, so each table's texts start
    // no earlier than the last table's texts ended.
    for (std::size_t table = 0; table < facts.size(); ++table) {
        const TableSet::TableFacts& fact = facts[table];
        const bool nested = fact.parent != NoTable;
        if (nested ? fact.parent >= table || fact.depth != facts[fact.parent].depth + 1 : fact.depth != 0)
            return false;
        if (fact.idEnd < end || fact.classEnd < fact.idEnd || fact.captionEnd < fact.classEnd)
            return false;
        end = fact.captionEnd;
    }
    return end <= factTextSize;
}

} // namespace

// Each level is checked against the size of the level it indexes: text, then cells, then rows,
// then tables.
bool TableSet::Arrays::isConsistent() const
{
    return endsAreConsistent(cellEnds, text.size()) && endsAreConsistent(rowEnds, cellEnds.size()) &&
           endsAreConsistent(tableEnds, rowEnds.size()) && spansAreConsistent(spans, cellEnds.size()) &&
           indicesAreConsistent(groupStarts, rowEnds.size()) &&
           indicesAreConsistent(headerCells, cellEnds.size()) &&
           tableFactsAreConsistent(tableFacts, tableEnds.size(), factText.size()) &&
           indicesAreConsistent(selectedTables, tableEnds.size());
}

void TableSet::beginTable(const TableInfo& info)
{
    // The new table's index is the number of tables begun so far.
    const std::size_t table = m_tableEnds.size();
    // Only an earlier table can enclose this one.
    const std::uint64_t parent = info.parent < table ? info.parent : NoTable;
    // A parent index that is not earlier, such as 5 for table 3, becomes NoTable, so depth is 0.
    TableFacts facts{parent, parent == NoTable ? 0 : m_tableFacts[parent].depth + 1, 0, 0, 0};
    m_factText.append(info.id);
    facts.idEnd = m_factText.size();
    m_factText.append(info.className);
    facts.classEnd = m_factText.size();
    m_factText.append(info.caption);
    facts.captionEnd = m_factText.size();
    m_tableFacts.push_back(facts);
    m_tableEnds.push_back(m_rowEnds.size());
}

bool TableSet::isHeaderCell(std::uint64_t cell) const
{
    return std::ranges::binary_search(arrays().headerCells, cell);
}

bool TableSet::isSelected(std::size_t table) const
{
    return std::ranges::binary_search(arrays().selectedTables, std::uint64_t(table));
}

// `which` is 0 for id, 1 for class and 2 for caption. The id starts where the previous table's
// caption ended, or at 0 for the first table. For example, id "t1", no class and caption "Sales"
// give ends {0,2,2,7}, so which 2 yields substr(2,5), "Sales".
std::string_view TableSet::factOf(std::size_t table, int which) const
{
    const Arrays all = arrays();
    const TableFacts& facts = all.tableFacts[table];
    const std::uint64_t ends[] = {table ? all.tableFacts[table - 1].captionEnd : 0, facts.idEnd,
                                  facts.classEnd, facts.captionEnd};
    return all.factText.substr(ends[which], ends[which + 1] - ends[which]);
}

std::span<const TableSet::CellSpan> TableSet::spansOf(Range cells) const
{
    const std::span<const CellSpan> all = arrays().spans;
    // The second search starts at `first` and stops before cells.end, so the result is the
    // half-open range of cells [begin, end).
    const auto first = std::ranges::lower_bound(all, cells.begin, {}, &CellSpan::cell);
    const auto last = std::ranges::lower_bound(first, all.end(), cells.end, {}, &CellSpan::cell);
    return {first, last};
}

std::span<const std::uint64_t> TableSet::groupStartsOf(Range rows) const
{
    const std::span<const std::uint64_t> all = arrays().groupStarts;
    const auto first = std::ranges::lower_bound(all, rows.begin);
    const auto last = std::ranges::lower_bound(first, all.end(), rows.end);
    return {first, last};
}

TableSet TableSet::fromArrays(std::string text, std::vector<std::uint64_t> cellEnds,
                              std::vector<std::uint64_t> rowEnds, std::vector<std::uint64_t> tableEnds,
                              std::vector<CellSpan> spans, std::vector<std::uint64_t> groupStarts,
                              std::vector<std::uint64_t> headerCells, std::vector<TableFacts> tableFacts,
                              std::string factText, std::vector<std::uint64_t> selectedTables)
{
    TableSet set;
    // Without supplied facts, each table gets top-level facts with empty texts, which keeps one
    // entry per table as isConsistent requires.
    if (tableFacts.empty())
        tableFacts.assign(tableEnds.size(), TableFacts{NoTable, 0, 0, 0, 0});
    set.m_text = std::move(text);
    set.m_cellEnds = std::move(cellEnds);
    set.m_rowEnds = std::move(rowEnds);
    set.m_tableEnds = std::move(tableEnds);
    set.m_spans = std::move(spans);
    set.m_groupStarts = std::move(groupStarts);
    set.m_headerCells = std::move(headerCells);
    set.m_tableFacts = std::move(tableFacts);
    set.m_factText = std::move(factText);
    set.m_selectedTables = std::move(selectedTables);
    return set;
}

TableSet TableSet::viewing(std::shared_ptr<const void> keeper, Arrays arrays)
{
    TableSet set;
    // The keeper is only stored here, which keeps whatever it owns alive as long as the set.
    set.m_keeper = std::move(keeper);
    set.m_viewed = arrays;
    return set;
}

bool TableSet::operator==(const TableSet& other) const
{
    // Both sides are compared through arrays(), so their contents decide equality, not where the
    // data is held.
    const Arrays mine = arrays();
    const Arrays theirs = other.arrays();
    return mine.text == theirs.text && std::ranges::equal(mine.cellEnds, theirs.cellEnds) &&
           std::ranges::equal(mine.rowEnds, theirs.rowEnds) &&
           std::ranges::equal(mine.tableEnds, theirs.tableEnds) &&
           std::ranges::equal(mine.spans, theirs.spans) &&
           std::ranges::equal(mine.groupStarts, theirs.groupStarts) &&
           std::ranges::equal(mine.headerCells, theirs.headerCells) &&
           std::ranges::equal(mine.tableFacts, theirs.tableFacts) && mine.factText == theirs.factText &&
           std::ranges::equal(mine.selectedTables, theirs.selectedTables);
}

} // namespace orvello
