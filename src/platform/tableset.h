#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvello {

// Every table of a document, in document order (nested tables included), with each table's
// rows in `table.rows` order and each row's cell texts (UTF-8, as `innerText` renders them).
// Flat arrays and no pointers, so that a parser process can hand it over as it is.
class TableSet
{
public:
    struct Range
    {
        std::uint64_t begin;
        std::uint64_t end;
    };

    std::size_t tableCount() const { return m_tableEnds.size(); }
    Range rowsOf(std::size_t table) const { return {table ? m_tableEnds[table - 1] : 0, m_tableEnds[table]}; }
    Range cellsOf(std::uint64_t row) const { return {row ? m_rowEnds[row - 1] : 0, m_rowEnds[row]}; }
    std::string_view cellText(std::uint64_t cell) const
    {
        const std::uint64_t begin = cell ? m_cellEnds[cell - 1] : 0;
        return std::string_view(m_text).substr(begin, m_cellEnds[cell] - begin);
    }

    // Building, in order: a table, then its rows, then each row's cells.
    void beginTable() { m_tableEnds.push_back(m_rowEnds.size()); }
    void beginRow()
    {
        m_rowEnds.push_back(m_cellEnds.size());
        ++m_tableEnds.back();
    }
    void addCell(std::string_view text)
    {
        m_text.append(text);
        m_cellEnds.push_back(m_text.size());
        ++m_rowEnds.back();
    }

    // The raw arrays, for handing the set between processes.
    const std::string& text() const { return m_text; }
    const std::vector<std::uint64_t>& cellEnds() const { return m_cellEnds; }
    const std::vector<std::uint64_t>& rowEnds() const { return m_rowEnds; }
    const std::vector<std::uint64_t>& tableEnds() const { return m_tableEnds; }
    static TableSet fromArrays(std::string text, std::vector<std::uint64_t> cellEnds,
                               std::vector<std::uint64_t> rowEnds, std::vector<std::uint64_t> tableEnds);

    bool operator==(const TableSet&) const = default;

private:
    std::string m_text;
    std::vector<std::uint64_t> m_cellEnds;  // end offset in m_text of each cell
    std::vector<std::uint64_t> m_rowEnds;   // end index into m_cellEnds of each row
    std::vector<std::uint64_t> m_tableEnds; // end index into m_rowEnds of each table
};

} // namespace orvello
