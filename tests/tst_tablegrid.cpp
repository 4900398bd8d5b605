/*
 * Tests how TableGrid lays one table of a TableSet out as rows of slots. It covers column spans,
 * row spans that stop at the end of a row group, cells pushed right by spans from above,
 * overlapping cells, and padding to the widest row. tableSetOf builds a one-table TableSet from a
 * compact text form. gridRows renders each grid row as a |-joined string, once with a spanning
 * cell's text in every slot and once with it only in the first. The last test checks that a table
 * ignores the spans and groups of an earlier table in the same set.
 */
#include "tablegrid.h"

#include <QStringList>
#include <QTest>

using namespace orvello;

namespace {

// A table written as rows of cells, "text" or "text:COLUMNSxROWS"; a row whose first entry is
// "#" begins a new row group (the "#" is no cell).
using GridTable = QList<QStringList>;

TableSet tableSetOf(const GridTable& rows)
{
    TableSet tables;
    tables.beginTable();
    // cells is a copy, so the # marker can be removed without changing the caller's table.
    for (QStringList cells : rows) {
        const bool startsGroup = !cells.isEmpty() && cells.first() == QLatin1String("#");
        if (startsGroup)
            cells.removeFirst();
        // beginRow(true) starts a new row group, and row spans end at a group's end.
        tables.beginRow(startsGroup);
        for (const QString& cell : cells) {
            const QString text = cell.section(QLatin1Char(':'), 0, 0);
            const QString spans = cell.section(QLatin1Char(':'), 1);
            // Without a colon the cell is 1×1; "a:2x3" gives 2 columns and 3 rows; non-numeric
            // text becomes 0 through toUInt, and a row span of 0 reaches the group's end.
            const std::uint32_t columns =
                spans.isEmpty() ? 1 : spans.section(QLatin1Char('x'), 0, 0).toUInt();
            const std::uint32_t rowSpan = spans.isEmpty() ? 1 : spans.section(QLatin1Char('x'), 1).toUInt();
            tables.addCell(text.toStdString(), columns, rowSpan);
        }
    }
    return tables;
}

// Each grid row's fields joined by "|"; "-" for a row that no cell covers.
QStringList gridRows(const TableSet& tables, bool repeat, std::size_t table = 0)
{
    QStringList rows;
    // forEachSlot calls back once per slot the row has; a row that yields no slot prints as -.
    TableGrid(tables, table).forEachRow([&](const TableGrid::Row& row) {
        QStringList fields;
        row.forEachSlot(repeat, [&](std::string_view text) {
            fields << QString::fromUtf8(text.data(), qsizetype(text.size()));
        });
        rows << (fields.isEmpty() ? QStringLiteral("-") : fields.join(QLatin1Char('|')));
    });
    return rows;
}

} // namespace

class TableGridTest : public QObject
{
    Q_OBJECT

private slots:
    void rowsOfTheGrid_data()
    {
        QTest::addColumn<GridTable>("table");
        QTest::addColumn<QStringList>("repeated"); // a spanning cell's text in every slot
        QTest::addColumn<QStringList>("blank");    // only in its first slot

        QTest::newRow("no spans: rows padded to the widest")
            << GridTable{{"a", "b", "c"}, {"d"}} << QStringList{"a|b|c", "d||"}
            << QStringList{"a|b|c", "d||"};
        QTest::newRow("rows without cells add nothing")
            << GridTable{{"a"}, {}, {"b"}} << QStringList{"a", "-", "b"} << QStringList{"a", "-", "b"};
        QTest::newRow("column span") << GridTable{{"a:2x1", "b"}, {"c", "d", "e"}}
                                     << QStringList{"a|a|b", "c|d|e"} << QStringList{"a||b", "c|d|e"};
        QTest::newRow("row span moves the cells below to the right")
            << GridTable{{"a:1x2", "b"}, {"c"}} << QStringList{"a|b", "a|c"} << QStringList{"a|b", "|c"};
        // Rows 0 to 2 share one group, so a fills column 0 down to d's row; the # row starts a new
        // group, where e takes column 0 again.
        QTest::newRow("row span 0 reaches to the group's end")
            << GridTable{{"a:1x0", "b"}, {"c"}, {"d"}, {"#", "e"}} << QStringList{"a|b", "a|c", "a|d", "e|"}
            << QStringList{"a|b", "|c", "|d", "e|"};
        QTest::newRow("row span past the group stops at its end")
            << GridTable{{"a:1x5", "b"}, {"#", "c"}} << QStringList{"a|b", "c|"} << QStringList{"a|b", "c|"};
        // a covers two columns of rows 0 and 1, so the empty row 1 still has slots, while row 2,
        // outside the span, has none.
        QTest::newRow("a row without cells that a row span covers")
            << GridTable{{"a:2x2"}, {}, {}} << QStringList{"a|a", "a|a", "-"} << QStringList{"a|", "|", "-"};
        // d holds column 1 for three rows. o in row 1 starts at column 0 and spans three columns,
        // but column 1 stays d's: repeat gives o|d|o, and blank shows o only in its first slot.
        QTest::newRow("of two cells that cover a slot, the earlier has it")
            << GridTable{{"x", "d:1x3", "y"}, {"o:3x1"}, {"z"}} << QStringList{"x|d|y", "o|d|o", "z|d|"}
            << QStringList{"x|d|y", "o||", "z||"};
        // a and b cover columns 0 and 1 of row 1, so c takes columns 2 to 4, d lands in column 5,
        // and the grid is 6 wide.
        QTest::newRow("a cell wider than the slots left free")
            << GridTable{{"a:1x2", "b:1x2"}, {"c:3x1", "d"}} << QStringList{"a|b||||", "a|b|c|c|c|d"}
            << QStringList{"a|b||||", "||c|||d"};
        QTest::newRow("a later group wider than the first")
            << GridTable{{"a"}, {"#", "b:3x1"}} << QStringList{"a||", "b|b|b"} << QStringList{"a||", "b||"};
        // In row 1, d skips a (column 0) and b (columns 1 and 2) to reach column 3; in row 2 b has
        // ended, so e and f take columns 1 and 2.
        QTest::newRow("cells below the first row step past several spans")
            << GridTable{{"a:1x3", "b:2x2", "c"}, {"d"}, {"e", "f"}}
            << QStringList{"a|b|b|c", "a|b|b|d", "a|e|f|"} << QStringList{"a|b||c", "|||d", "|e|f|"};
    }

    void rowsOfTheGrid()
    {
        QFETCH(GridTable, table);
        QFETCH(QStringList, repeated);
        QFETCH(QStringList, blank);
        const TableSet tables = tableSetOf(table);
        QCOMPARE(gridRows(tables, true), repeated);
        QCOMPARE(gridRows(tables, false), blank);
    }

    void widthIsTheWidestRows()
    {
        // Row 0 is 1000 + 1 = 1001 slots and row 1 only 2, so the width is 1001.
        const TableSet tables = tableSetOf({{"a:1000x1", "b"}, {"c:2x3"}});
        const TableGrid grid(tables, 0);
        QCOMPARE(grid.width(), 1001u);
    }

    // Only the table's own spans and groups count, not those of the tables around it.
    void otherTablesSpansAreNotThisTables()
    {
        TableSet tables;
        tables.beginTable();
        tables.beginRow();
        // A 3-column cell whose row span of 0 runs to its group's end, then a new group; table 1
        // must show neither the width 3 nor any shift from it.
        tables.addCell("wide", 3, 0);
        tables.beginRow(true);
        tables.addCell("x");
        tables.beginTable();
        tables.beginRow();
        tables.addCell("a");
        tables.beginRow();
        tables.addCell("b");
        QCOMPARE(gridRows(tables, true, 1), (QStringList{"a", "b"}));
    }
};

QTEST_GUILESS_MAIN(TableGridTest)
#include "tst_tablegrid.moc"
