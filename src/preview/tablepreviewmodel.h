#pragma once

#include "outputoptions.h"
#include "tableset.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello {

// The grid of one table as its CSV file would hold it: the rows the file would have and in
// each the fields, under the given delimiter and output options (the merged cells' mode, the
// formula guard). A model over the table set itself: a field's text is read from the set when
// the view asks for it, so a table of any size costs a few bytes a row. In the grid modes the
// merged cells that cover a rectangle of their own are listed for the view to draw merged.
class TablePreviewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // A merged cell: its first slot and its extent, in the model's rows and columns.
    struct Area
    {
        int row;
        int column;
        int rows;
        int columns;

        bool operator==(const Area&) const = default;
    };

    // What goes on the clipboard: tab-separated text and an HTML table of the same cells.
    struct Copy
    {
        QString plainText;
        QString html;
    };

    // The cell that owns one or more slots of a row.
    struct SlotRun
    {
        std::uint64_t from;
        std::uint64_t to;
        std::uint64_t cell;
        std::uint64_t firstRow; // the set's row and column of the cell's first slot
        std::uint64_t firstColumn;
    };

    // Where the fields come from: the work of placing a table's cells, which a big table with
    // merged cells takes long for, so that it can be done away from the window's thread.
    struct Layout
    {
        std::vector<std::uint64_t> rows; // the set's row behind each model row
        std::uint64_t width = 0;
        // With merged cells in the grid: each model row's runs, runStarts[row] .. runStarts[row + 1].
        std::vector<SlotRun> runs;
        std::vector<std::size_t> runStarts;
        std::vector<Area> areas;
    };
    static Layout layOut(const TableSet& tables, std::size_t table, std::string_view delimiter,
                         const OutputOptions& options);

    // `tables` must outlive the model.
    TablePreviewModel(const TableSet& tables, std::size_t table, std::string_view delimiter,
                      const OutputOptions& options, QObject* parent = nullptr);
    // With the layout layOut() made for the same table and options.
    TablePreviewModel(const TableSet& tables, std::size_t table, Layout layout, const OutputOptions& options,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    std::size_t table() const { return m_table; }
    // The field the CSV file holds at a place: "" where the row has none there.
    QString field(int row, int column) const;
    // Whether the row's CSV line has a field in that column (rows as in the page may be short).
    bool hasField(int row, int column) const;
    // Whether the cell behind the field is a header cell (`th`).
    bool isHeader(int row, int column) const;
    const std::vector<Area>& mergedAreas() const { return m_layout.areas; }

    // The rectangle of rows top..bottom and columns left..right (inclusive); `selected` says
    // which of its places count (the others stay empty), all when not given.
    Copy copyOf(int top, int left, int bottom, int right,
                const std::function<bool(int, int)>& selected = {}) const;
    Copy copyAll() const;

private:
    // The set's cell at a place, if the place holds one's text; `first` tells whether it is the
    // cell's first slot.
    std::optional<std::uint64_t> cellAt(int row, int column, bool* first = nullptr) const;
    std::size_t fieldCount(int row) const;
    std::string_view slotText(int row, int column) const;

    const TableSet& m_tables;
    std::size_t m_table;
    OutputOptions m_options;
    bool m_grid = false; // the grid's slots: rows padded to the width, merged cells placed
    Layout m_layout;
};

} // namespace orvello
