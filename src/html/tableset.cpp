#include "tableset.h"

#include <algorithm>

namespace orvello {

namespace {

bool endsAreConsistent(std::span<const std::uint64_t> ends, std::uint64_t indexedSize)
{
    return std::is_sorted(ends.begin(), ends.end()) && (ends.empty() || ends.back() <= indexedSize);
}

// Strictly increasing indices below `size`.
bool indicesAreConsistent(std::span<const std::uint64_t> indices, std::uint64_t size)
{
    return std::ranges::adjacent_find(indices, std::greater_equal<>()) == indices.end() &&
           (indices.empty() || indices.back() < size);
}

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

} // namespace

bool TableSet::Arrays::isConsistent() const
{
    return endsAreConsistent(cellEnds, text.size()) && endsAreConsistent(rowEnds, cellEnds.size()) &&
           endsAreConsistent(tableEnds, rowEnds.size()) && spansAreConsistent(spans, cellEnds.size()) &&
           indicesAreConsistent(groupStarts, rowEnds.size());
}

std::span<const TableSet::CellSpan> TableSet::spansOf(Range cells) const
{
    const std::span<const CellSpan> all = arrays().spans;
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
                              std::vector<CellSpan> spans, std::vector<std::uint64_t> groupStarts)
{
    TableSet set;
    set.m_text = std::move(text);
    set.m_cellEnds = std::move(cellEnds);
    set.m_rowEnds = std::move(rowEnds);
    set.m_tableEnds = std::move(tableEnds);
    set.m_spans = std::move(spans);
    set.m_groupStarts = std::move(groupStarts);
    return set;
}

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
    return mine.text == theirs.text && std::ranges::equal(mine.cellEnds, theirs.cellEnds) &&
           std::ranges::equal(mine.rowEnds, theirs.rowEnds) &&
           std::ranges::equal(mine.tableEnds, theirs.tableEnds) &&
           std::ranges::equal(mine.spans, theirs.spans) &&
           std::ranges::equal(mine.groupStarts, theirs.groupStarts);
}

} // namespace orvello
