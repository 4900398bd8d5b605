// libFuzzer target: any bytes through character-set detection, parsing and table extraction.
#include "htmltables.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The bytes are viewed where libFuzzer holds them, with their size, so input without a terminating
// zero is read as is.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const orvello::TableSet tables =
        orvello::extractTablesFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    // Summing every cell's text length touches each row, cell and text range the extractor
    // returns.
    std::size_t cells = 0;
    for (std::size_t table = 0; table < tables.tableCount(); ++table) {
        const auto rows = tables.rowsOf(table);
        for (auto row = rows.begin; row < rows.end; ++row) {
            const auto range = tables.cellsOf(row);
            for (auto cell = range.begin; cell < range.end; ++cell)
                cells += tables.cellText(cell).size();
        }
    }
    // The comparison keeps the sum in use; it is practically always false, so 0 is returned.
    return cells == static_cast<std::size_t>(-1);
}
