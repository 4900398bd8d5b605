#include "tableset.h"

namespace orvello {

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

} // namespace orvello
