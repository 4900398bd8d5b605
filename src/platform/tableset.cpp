/*
 * Checks and builds TableSet's three nested offset arrays: cell ends are byte offsets into the
 * text, row ends are indexes into the cell ends, and table ends are indexes into the row ends.
 * fromArrays moves in owned arrays, viewing stores a keeper beside arrays held elsewhere, and
 * equality compares the arrays that arrays() gives for each side.
 */
#include "tableset.h"

#include <algorithm>

namespace orvello {

namespace {

// Ends may never go back, and the last may not pass the size of what they index: ends {3,3,7} over
// 7 bytes pass (the middle cell is empty), while {3,8} over 7 bytes fail.
bool endsAreConsistent(std::span<const std::uint64_t> ends, std::uint64_t indexedSize)
{
    return std::is_sorted(ends.begin(), ends.end()) && (ends.empty() || ends.back() <= indexedSize);
}

} // namespace

bool TableSet::Arrays::isConsistent() const
{
    // Each level is checked against the level below it, so a row end can never point past the last
    // cell end.
    return endsAreConsistent(cellEnds, text.size()) && endsAreConsistent(rowEnds, cellEnds.size()) &&
           endsAreConsistent(tableEnds, rowEnds.size());
}

TableSet TableSet::fromArrays(std::string text, std::vector<std::uint64_t> cellEnds,
                              std::vector<std::uint64_t> rowEnds, std::vector<std::uint64_t> tableEnds)
{
    TableSet set;
    set.m_text = std::move(text);
    set.m_cellEnds = std::move(cellEnds);
    set.m_rowEnds = std::move(rowEnds);
    set.m_tableEnds = std::move(tableEnds);
    return set;
}

// The keeper is only stored beside the arrays; nothing else is done with it here.
TableSet TableSet::viewing(std::shared_ptr<const void> keeper, Arrays arrays)
{
    TableSet set;
    set.m_keeper = std::move(keeper);
    set.m_viewed = arrays;
    return set;
}

bool TableSet::operator==(const TableSet& other) const
{
    const Arrays mine = arrays();
    const Arrays theirs = other.arrays();
    // The text is compared by content and the end arrays element by element, so two sets built in
    // different ways but holding the same tables are equal.
    return mine.text == theirs.text && std::ranges::equal(mine.cellEnds, theirs.cellEnds) &&
           std::ranges::equal(mine.rowEnds, theirs.rowEnds) &&
           std::ranges::equal(mine.tableEnds, theirs.tableEnds);
}

} // namespace orvello
