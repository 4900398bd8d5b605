/*
 * Builds the table model behind a CSV preview. layOut picks the set's rows that get a model row
 * and, in the grid modes, which cell owns each slot of a row and which merged cells can be drawn
 * as one rectangle. The model then reads each field's text from the table set when asked, through
 * cellAt. In the page's mode a row's fields are its own cells; in the grid modes each model row
 * has sorted slot runs, found by binary search. copyOf turns a rectangle of the same fields into
 * tab-separated text and an HTML table whose merged cells carry colspan and rowspan.
 */
#include "tablepreviewmodel.h"

#include "converter.h"
#include "tablegrid.h"

#include <QFont>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace orvello {

namespace {

// A field as a spreadsheet reads tab-separated text: in double quotes, its quotes doubled, when
// it holds a tab, a quote or a line break.
void appendTabSeparated(QString& text, const QString& field)
{
    // Example: `a"b` becomes `"a""b"`, while `a,b` is appended as it stands, since a comma does
    // not split tab-separated text.
    const bool quoted = std::ranges::any_of(
        field, [](QChar c) { return c == u'\t' || c == u'"' || c == u'\n' || c == u'\r'; });
    if (!quoted) {
        text += field;
        return;
    }
    QString doubled = field;
    doubled.replace(u'"', QStringLiteral("\"\""));
    text += u'"' + doubled + u'"';
}

QString htmlText(const QString& field)
{
    QString escaped = field.toHtmlEscaped();
    // The CR LF pair is replaced before the lone characters, or it would become two line breaks.
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    escaped.replace(u'\n', QStringLiteral("<br>"));
    escaped.replace(u'\r', QStringLiteral("<br>"));
    return escaped;
}

// The rows the CSV file has: those with fields, less the rows of empty fields that an empty
// delimiter leaves without text before the first row with text.
void readRowsAsInPage(TablePreviewModel::Layout& layout, const TableSet& tables, std::size_t table,
                      std::string_view delimiter)
{
    const TableSet::Range rows = tables.rowsOf(table);
    layout.rows.reserve(rows.end - rows.begin);
    bool hasText = false;
    for (std::uint64_t row = rows.begin; row < rows.end; ++row) {
        const TableSet::Range cells = tables.cellsOf(row);
        // A row without cells gets no model row.
        if (cells.begin == cells.end)
            continue;
        // Only leading rows are dropped, and only when the delimiter is empty. Once a row with
        // text has been kept, every later row is kept even if all its fields are empty.
        if (!hasText && delimiter.empty()) {
            bool rowHasText = false;
            for (std::uint64_t cell = cells.begin; cell < cells.end && !rowHasText; ++cell)
                rowHasText = !tables.cellText(cell).empty();
            if (!rowHasText)
                continue;
        }
        hasText = true;
        layout.rows.push_back(row);
        // The width is the longest kept row's cell count; shorter rows have fewer fields (see
        // fieldCount).
        layout.width = std::max(layout.width, cells.end - cells.begin);
    }
}

void readGridRows(TablePreviewModel::Layout& layout, const TableSet& tables, std::size_t table,
                  std::string_view delimiter, bool repeat)
{
    const TableGrid grid(tables, table);
    layout.width = grid.width();
    // The cells that cover more than one slot, and how many slots each owns.
    struct Spanning
    {
        std::uint64_t row;
        std::uint64_t column;
        std::uint64_t endRow;
        std::uint32_t columns;
        std::uint64_t owned;
    };
    std::unordered_map<std::uint64_t, Spanning> spanning;
    bool hasText = false;
    grid.forEachRow([&](const TableGrid::Row& row) {
        if (row.sideBySide.begin == row.sideBySide.end && row.runs.empty())
            return;
        if (!hasText && delimiter.empty()) {
            bool rowHasText = false;
            // The slots are read with the repeat flag, so whether a row has text follows the
            // mode's own filling of spanned slots.
            row.forEachSlot(repeat, [&](std::string_view text) { rowHasText = rowHasText || !text.empty(); });
            if (!rowHasText)
                return;
        }
        hasText = true;
        layout.rows.push_back(row.index);
        if (row.runs.empty())
            return; // no cell of the table spans: the row's own cells, padded
        // runStarts[r] is the index in runs of model row r's first run; that row's runs follow in
        // order.
        layout.runStarts.push_back(layout.runs.size());
        for (const TableGrid::Run& run : row.runs) {
            const TableGrid::Placement& owner = row.placements[run.owner];
            layout.runs.push_back({run.from, run.to, owner.cell, owner.row, owner.column});
            // Only cells that cover more than one slot are tracked, keyed by the set's cell. owned
            // adds up the slots each one owns across all kept rows.
            if (owner.endRow - owner.row > 1 || owner.columns > 1) {
                auto [at, added] = spanning.try_emplace(
                    owner.cell, Spanning{owner.row, owner.column, owner.endRow, owner.columns, 0});
                at->second.owned += run.to - run.from;
            }
        }
    });
    // A closing entry, so that runStarts[row + 1] exists for the last model row.
    if (!layout.runStarts.empty())
        layout.runStarts.push_back(layout.runs.size());

    // Drawn merged: the cells that own every slot of their rectangle, all of whose rows the file has.
    for (const auto& [cell, placed] : spanning) {
        const std::uint64_t rows = placed.endRow - placed.row;
        // A cell that lost any slot of its rectangle to another cell is not drawn merged. Example:
        // a cell of 2 rows by 3 columns must own 6 slots.
        if (placed.owned != rows * placed.columns)
            continue;
        // layout.rows rises, so the cell's rows are all kept exactly when the first one is found
        // and the entry rows - 1 later is endRow - 1. Example: row 4 with endRow 7 passes with {4,
        // 5, 6}, but fails with {4, 6, 7}, because first[2] is 7.
        const auto first = std::ranges::lower_bound(layout.rows, placed.row);
        if (first == layout.rows.end() || *first != placed.row ||
            std::uint64_t(layout.rows.end() - first) < rows || first[rows - 1] != placed.endRow - 1)
            continue;
        // The area is given in model rows, so rows dropped above it move it up.
        layout.areas.push_back(
            {int(first - layout.rows.begin()), int(placed.column), int(rows), int(placed.columns)});
    }
    // Sorted by first slot, so that copyOf can stop at the first area below its rectangle.
    std::ranges::sort(layout.areas, {},
                      [](const TablePreviewModel::Area& area) { return std::pair(area.row, area.column); });
}

} // namespace

TablePreviewModel::TablePreviewModel(const TableSet& tables, std::size_t table, std::string_view delimiter,
                                     const OutputOptions& options, QObject* parent)
    : TablePreviewModel(tables, table, layOut(tables, table, delimiter, options), options, parent)
{}

// m_grid is set for every mode but AsInPage; it makes every row as wide as the layout.
TablePreviewModel::TablePreviewModel(const TableSet& tables, std::size_t table, Layout layout,
                                     const OutputOptions& options, QObject* parent)
    : QAbstractTableModel(parent), m_tables(tables), m_table(table), m_options(options),
      m_grid(options.mergedCells != MergedCells::AsInPage), m_layout(std::move(layout))
{}

TablePreviewModel::Layout TablePreviewModel::layOut(const TableSet& tables, std::size_t table,
                                                    std::string_view delimiter, const OutputOptions& options)
{
    Layout layout;
    if (options.mergedCells == MergedCells::AsInPage)
        readRowsAsInPage(layout, tables, table, delimiter);
    else
        readGridRows(layout, tables, table, delimiter, options.mergedCells == MergedCells::Repeat);
    return layout;
}

int TablePreviewModel::rowCount(const QModelIndex& parent) const
{
    // Clamped to INT_MAX, the largest count the model's int interface can give.
    return parent.isValid() ? 0 : int(std::min<std::size_t>(m_layout.rows.size(), INT_MAX));
}

int TablePreviewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(std::min<std::uint64_t>(m_layout.width, INT_MAX));
}

std::optional<std::uint64_t> TablePreviewModel::cellAt(int row, int column, bool* first) const
{
    const std::uint64_t setRow = m_layout.rows[row];
    // Without runs, each field is the row's own cell at that position, and that slot is always the
    // cell's first.
    if (m_layout.runStarts.empty()) {
        const TableSet::Range cells = m_tables.cellsOf(setRow);
        if (std::uint64_t(column) >= cells.end - cells.begin)
            return std::nullopt;
        if (first)
            *first = true;
        return cells.begin + column;
    }
    const auto begin = m_layout.runs.begin() + std::ptrdiff_t(m_layout.runStarts[row]);
    const auto end = m_layout.runs.begin() + std::ptrdiff_t(m_layout.runStarts[row + 1]);
    // Runs are half-open [from, to) and ordered, so the candidate is the last run that starts at
    // or before the column. Example: with runs [0, 2) and [3, 5), column 4 gives [3, 5). Column 2
    // gives [0, 2), which ends before it, so that slot holds no cell.
    const auto after = std::upper_bound(begin, end, std::uint64_t(column),
                                        [](std::uint64_t at, const SlotRun& run) { return at < run.from; });
    if (after == begin || std::prev(after)->to <= std::uint64_t(column))
        return std::nullopt;
    const SlotRun& run = *std::prev(after);
    // A slot is first only in the cell's own top row and left column.
    if (first)
        *first = run.firstRow == setRow && run.firstColumn == std::uint64_t(column);
    return run.cell;
}

std::string_view TablePreviewModel::slotText(int row, int column) const
{
    bool first = false;
    const std::optional<std::uint64_t> cell = cellAt(row, column, &first);
    // In blank mode a spanned slot other than the first is empty. In repeat mode it shows the
    // owner's text.
    if (!cell || !(first || m_options.mergedCells == MergedCells::Repeat))
        return {};
    return m_tables.cellText(*cell);
}

QString TablePreviewModel::field(int row, int column) const
{
    const std::string_view text = slotText(row, column);
    QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // The apostrophe goes on the shown text only, after the set's text has been read and tested.
    if (m_options.guardFormulas && runsAsFormula(text))
        shown.prepend(u'\'');
    return shown;
}

std::size_t TablePreviewModel::fieldCount(int row) const
{
    // In the grid modes every row has the full width, empty slots included.
    if (m_grid)
        return m_layout.width;
    const TableSet::Range cells = m_tables.cellsOf(m_layout.rows[row]);
    return cells.end - cells.begin;
}

bool TablePreviewModel::hasField(int row, int column) const
{
    return column >= 0 && std::size_t(column) < fieldCount(row);
}

bool TablePreviewModel::isHeader(int row, int column) const
{
    const std::optional<std::uint64_t> cell = cellAt(row, column);
    return cell && m_tables.isHeaderCell(*cell);
}

QVariant TablePreviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return field(index.row(), index.column());
    if (role == Qt::FontRole && isHeader(index.row(), index.column())) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

QVariant TablePreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Both orientations number from 1.
    return section + 1; // fields and lines counted from 1, as a spreadsheet does
}

TablePreviewModel::Copy TablePreviewModel::copyAll() const
{
    // An empty model copies an empty rectangle: there are no rows, so plainText stays empty and
    // html holds a table without rows.
    if (m_layout.rows.empty() || m_layout.width == 0)
        return copyOf(0, 0, -1, -1);
    return copyOf(0, 0, rowCount() - 1, columnCount() - 1);
}

TablePreviewModel::Copy TablePreviewModel::copyOf(int top, int left, int bottom, int right,
                                                  const std::function<bool(int, int)>& selected) const
{
    const auto isSelected = [&](int row, int column) { return !selected || selected(row, column); };
    // The row goes in the high 32 bits and the column in the low 32 bits, so each slot has its own
    // key.
    const auto slotKey = [](int row, int column) { return (quint64(quint32(row)) << 32) | quint32(column); };
    // The merged cells whose first slot is copied: drawn merged within the rectangle, their
    // other slots left out of the HTML.
    std::unordered_map<quint64, Area> merged;
    std::unordered_set<quint64> covered;
    for (const Area& area : m_layout.areas) {
        // Areas are sorted by row, so none after this one can start within the rectangle.
        if (area.row > bottom)
            break;
        // An area whose first slot lies outside the rectangle, or is not selected, is not merged.
        // Its slots inside the rectangle are copied as plain cells.
        if (area.row < top || area.column < left || area.column > right || !isSelected(area.row, area.column))
            continue;
        // The area is clipped at the rectangle's bottom and right. Example: an area at row 2,
        // column 1 with 3 rows and 2 columns, copied down to row 3, keeps 2 rows. Its covered
        // slots are then (2, 2), (3, 1) and (3, 2).
        const Area clipped{area.row, area.column, std::min(area.rows, bottom - area.row + 1),
                           std::min(area.columns, right - area.column + 1)};
        merged.emplace(slotKey(area.row, area.column), clipped);
        for (int row = clipped.row; row < clipped.row + clipped.rows; ++row)
            for (int column = clipped.column; column < clipped.column + clipped.columns; ++column)
                if (row != clipped.row || column != clipped.column)
                    covered.insert(slotKey(row, column));
    }

    Copy copy;
    copy.html = QStringLiteral("<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
                               "<table>\n");
    for (int row = top; row <= bottom; ++row) {
        // Short rows stop at their own last field. The long long cast makes a row with no fields
        // give -1 instead of wrapping, so that row gets no columns.
        const int last = int(std::min<long long>(right, static_cast<long long>(fieldCount(row)) - 1));
        copy.html += QStringLiteral("<tr>");
        for (int column = left; column <= last; ++column) {
            const bool chosen = isSelected(row, column);
            const QString text = chosen ? field(row, column) : QString();
            // Unselected places still take their tab, so the columns stay aligned.
            if (column > left)
                copy.plainText += u'\t';
            appendTabSeparated(copy.plainText, text);
            // A covered slot is in the plain text, but the HTML leaves it to the merged cell's
            // rowspan or colspan.
            if (covered.contains(slotKey(row, column)))
                continue;
            const QLatin1StringView tag =
                chosen && isHeader(row, column) ? QLatin1StringView("th") : QLatin1StringView("td");
            copy.html += u'<' + tag;
            if (const auto area = merged.find(slotKey(row, column)); area != merged.end()) {
                if (area->second.columns > 1)
                    copy.html += QStringLiteral(" colspan=\"%1\"").arg(area->second.columns);
                if (area->second.rows > 1)
                    copy.html += QStringLiteral(" rowspan=\"%1\"").arg(area->second.rows);
            }
            copy.html += u'>' + htmlText(text) + QStringLiteral("</") + tag + u'>';
        }
        copy.plainText += u'\n';
        copy.html += QStringLiteral("</tr>\n");
    }
    copy.html += QStringLiteral("</table>\n");
    return copy;
}

} // namespace orvello
