// The table preview: the grid model holds the fields the CSV file holds, merged cells drawn
// merged, header cells bold; copies give spreadsheets tab-separated text and an HTML table; the
// preview window lists the tables, reads the file in a real parser process, saves one table
// through the writer and opens from the main window's list.
#include "converter.h"
#include "filelistview.h"
#include "previewwindow.h"
#include "tablepreviewmodel.h"
#include "windowfixture.h"
#include "workerdocumentloader.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

using namespace orvello;

namespace {

// The real parse of `html`, kept with its document.
struct Parsed
{
    // folder is declared first, so the directory exists before this body writes the page, and it
    // is removed only after the document is destroyed.
    explicit Parsed(const QByteArray& html)
    {
        path = folder.filePath(QStringLiteral("page.html"));
        test::writeFile(path, html);
        // The page is parsed in this process and load returns the document, so tables() can be
        // used at once.
        document = InProcessDocumentLoader().load(path);
    }
    const TableSet& tables() const { return document->tables(); }

    QTemporaryDir folder;
    QString path;
    std::unique_ptr<HtmlDocument> document;
};

// The model's rows, each row's fields joined by `delimiter`; a row stops at its last field.
QStringList modelLines(const TablePreviewModel& model, const QString& delimiter)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList fields;
        // Columns are read while hasField holds, so in AsInPage mode each row ends at its own last
        // cell, not at the column count.
        for (int column = 0; model.hasField(row, column); ++column)
            fields << model.field(row, column);
        lines << fields.join(delimiter);
    }
    return lines;
}

// The CSV file the writer makes of the table (fields as they are, LF line ends).
QString writtenText(const TableSet& tables, std::size_t table, const QString& delimiter,
                    OutputOptions options)
{
    // Encoding, line end and quoting are fixed so that the file compares with model lines joined
    // by LF; options is taken by value, so the caller's copy is unchanged.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("table.csv"));
    options.encoding = QStringLiteral("utf-8");
    options.lineEnd = LineEnd::Lf;
    options.quoting = Quoting::Never;
    WriteTableFile(path, tables, table, delimiter.toStdString(), options);
    return QString::fromUtf8(test::readAll(path));
}

OutputOptions withSpans(MergedCells mode, bool guard = false)
{
    // Default options except for the merged-cell mode and the formula guard.
    OutputOptions options;
    options.mergedCells = mode;
    options.guardFormulas = guard;
    return options;
}

using Areas = std::vector<TablePreviewModel::Area>;

// wide spans columns 0 and 1 of row 0, tall spans rows 0 and 1 of column 2, and row 2 holds c, d
// and e; under Repeat this reads wide|wide|tall, a|b|tall, c|d|e.
const QByteArray MergedTable = "<table><tr><td colspan=2>wide</td><td rowspan=2>tall</td></tr>"
                               "<tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td><td>e</td></tr></table>";

} // namespace

class TablePreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void fieldsAreTheFileFields_data();
    void fieldsAreTheFileFields();
    void mergedCellsAreDrawnMerged_data();
    void mergedCellsAreDrawnMerged();
    void headerCellsAreBold();
    void hugeTableCostsNoCells();
    void copiesForSpreadsheets_data();
    void copiesForSpreadsheets();
    void copiesPartOfAMergedCell();
    void listsTheTables();
    void followsTheOutputOptions();
    void laysOutABigTableAside();
    void keysCopyAndSelect();
    void savesOneTable();
    void reportsAFailedSave();
    void readsInAParserProcess();
    void showsAFailedRead();
    void remembersItsSize();
    void opensFromTheList();
    void followsApplyStyleSheets();
    void doesNothingWhileBusy();
    void listMenuActs();
};

void TablePreviewTest::fieldsAreTheFileFields_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<bool>("guard");
    QTest::addColumn<QStringList>("lines"); // fields joined by "|"

    const QByteArray ragged =
        "<table><tr><td>a</td><td>b</td><td>c</td></tr><tr></tr><tr><td>d</td></tr></table>";
    QTest::newRow("as in the page: rows keep their own fields, rows without cells go")
        << ragged << int(MergedCells::AsInPage) << "," << false << QStringList{"a|b|c", "d"};
    QTest::newRow("grid: rows padded to the widest")
        << ragged << int(MergedCells::Repeat) << "," << false << QStringList{"a|b|c", "d||"};
    QTest::newRow("repeat: a merged cell's text in every slot")
        << MergedTable << int(MergedCells::Repeat) << "," << false
        << QStringList{"wide|wide|tall", "a|b|tall", "c|d|e"};
    QTest::newRow("blank: in its first slot only") << MergedTable << int(MergedCells::Blank) << "," << false
                                                   << QStringList{"wide||tall", "a|b|", "c|d|e"};
    QTest::newRow("as in the page: no slots") << MergedTable << int(MergedCells::AsInPage) << "," << false
                                              << QStringList{"wide|tall", "a|b", "c|d|e"};
    // The first row has only empty cells and is dropped; the last row's single empty cell is kept
    // as an empty line.
    QTest::newRow("an empty delimiter drops leading rows without text")
        << QByteArray("<table><tr><td></td><td></td></tr><tr><td>x</td></tr><tr><td></td></tr></table>")
        << int(MergedCells::AsInPage) << "" << false << QStringList{"x", ""};
    // =1+1 and @x get a leading apostrophe; -5 is left as it is.
    QTest::newRow("formula guard") << QByteArray(
                                          "<table><tr><td>=1+1</td><td>-5</td><td>@x</td></tr></table>")
                                   << int(MergedCells::AsInPage) << "," << true
                                   << QStringList{"'=1+1|-5|'@x"};
    // br becomes a line break, runs of blanks collapse and are trimmed, and the display:none span
    // adds nothing.
    QTest::newRow("text as rendered")
        << QByteArray("<table><tr><td>one<br>two</td><td>  a   b </td><td>x<span "
                      "style=display:none>y</span></td></tr></table>")
        << int(MergedCells::AsInPage) << "," << false << QStringList{"one\ntwo|a b|x"};
}

void TablePreviewTest::fieldsAreTheFileFields()
{
    QFETCH(QByteArray, html);
    QFETCH(int, mode);
    QFETCH(QString, delimiter);
    QFETCH(bool, guard);
    QFETCH(QStringList, lines);
    const Parsed page(html);
    const OutputOptions options = withSpans(MergedCells(mode), guard);
    const TablePreviewModel model(page.tables(), 0, delimiter.toStdString(), options);
    QCOMPARE(modelLines(model, QStringLiteral("|")), lines);
    // The writer, given the same options, writes the same fields in the same rows.
    if (!delimiter.isEmpty()) {
        // A separator unlike any field's text, with lines joined by LF, gives the exact form the
        // writer produces under the options writtenText forces.
        const QString separator = QStringLiteral("\x1f");
        QCOMPARE(modelLines(model, separator).join(u'\n') + u'\n',
                 writtenText(page.tables(), 0, separator, options));
    }
    QCOMPARE(model.rowCount(), lines.size());
}

void TablePreviewTest::mergedCellsAreDrawnMerged_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<int>("mode");
    QTest::addColumn<Areas>("areas");

    // An Area is row, column, rows, columns: wide is 1×2 at (0,0) and tall 2×1 at (0,2).
    QTest::newRow("repeat") << MergedTable << int(MergedCells::Repeat) << Areas{{0, 0, 1, 2}, {0, 2, 2, 1}};
    QTest::newRow("blank") << MergedTable << int(MergedCells::Blank) << Areas{{0, 0, 1, 2}, {0, 2, 2, 1}};
    QTest::newRow("as in the page: none") << MergedTable << int(MergedCells::AsInPage) << Areas{};
    // The row span stops at its row group's end; a cell partly covered by an earlier one is
    // drawn slot by slot.
    QTest::newRow("row group ends the span")
        << QByteArray("<table><tbody><tr><td rowspan=5>x</td><td>1</td></tr><tr><td>2</td></tr></tbody>"
                      "<tbody><tr><td>3</td><td>4</td></tr></tbody></table>")
        << int(MergedCells::Repeat) << Areas{{0, 0, 2, 1}};
    // c asks for columns 0 and 1 of row 1, but column 1 there is b's, so c gets no area and only
    // b's 2×1 area remains.
    QTest::newRow("overlapped cells")
        << QByteArray("<table><tr><td>a</td><td rowspan=2>b</td></tr><tr><td colspan=2>c</td></tr></table>")
        << int(MergedCells::Blank) << Areas{{0, 1, 2, 1}};
}

void TablePreviewTest::mergedCellsAreDrawnMerged()
{
    QFETCH(QByteArray, html);
    QFETCH(int, mode);
    QFETCH(Areas, areas);
    const Parsed page(html);
    TablePreviewModel model(page.tables(), 0, ",", withSpans(MergedCells(mode)));
    QCOMPARE(model.mergedAreas(), areas);
    // The view draws them merged.
    QTableView view;
    // The areas are put on the view by hand; the checks then confirm that QTableView keeps each
    // span as given.
    view.setModel(&model);
    for (const TablePreviewModel::Area& area : model.mergedAreas())
        view.setSpan(area.row, area.column, area.rows, area.columns);
    for (const TablePreviewModel::Area& area : areas) {
        QCOMPARE(view.rowSpan(area.row, area.column), area.rows);
        QCOMPARE(view.columnSpan(area.row, area.column), area.columns);
    }
}

void TablePreviewTest::headerCellsAreBold()
{
    const Parsed page("<table><tr><th>Name</th><th "
                      "colspan=2>Price</th></tr><tr><td>a</td><td>1</td><td>2</td></tr></table>");
    // Price is column 1 of row 0 both in AsInPage and as the first of its two slots in Blank, so
    // column 1 is bold in both modes; td cells carry no font at all.
    for (const MergedCells mode : {MergedCells::AsInPage, MergedCells::Blank}) {
        const TablePreviewModel model(page.tables(), 0, ",", withSpans(mode));
        QVERIFY(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().bold());
        QVERIFY(model.data(model.index(0, 1), Qt::FontRole).value<QFont>().bold());
        QVERIFY(!model.data(model.index(1, 0), Qt::FontRole).isValid());
        QVERIFY(!model.data(model.index(1, 2), Qt::FontRole).isValid());
    }
}

void TablePreviewTest::hugeTableCostsNoCells()
{
    constexpr int Rows = 200000;
    TableSet tables;
    tables.beginTable();
    // 200000 rows of 10 cells each, with text row:column, so the last field is 199999:9.
    for (int row = 0; row < Rows; ++row) {
        tables.beginRow();
        for (int column = 0; column < 10; ++column)
            tables.addCell(std::to_string(row) + ":" + std::to_string(column));
    }
    TablePreviewModel model(tables, 0, ",", {});
    QCOMPARE(model.rowCount(), Rows);
    QCOMPARE(model.columnCount(), 10);
    QCOMPARE(model.field(Rows - 1, 9), QStringLiteral("199999:9"));
    // A view shows its end.
    QTableView view;
    // With fixed row heights, after scrolling to the end the row two pixels above the viewport's
    // bottom must be the last row.
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    view.scrollToBottom();
    QCOMPARE(view.rowAt(view.viewport()->height() - 2), Rows - 1);
}

void TablePreviewTest::copiesForSpreadsheets_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html_table");

    // Fields holding a quote or a line break are quoted, with quotes doubled; < and > stay as they
    // are in the text but are escaped in the HTML.
    QTest::newRow("tabs, quotes and line breaks quoted")
        << QByteArray("<table><tr><td>a\"b</td><td>one<br>two</td><td>plain</td></tr><tr><td>&lt;x&gt;</td></"
                      "tr></table>")
        << int(MergedCells::AsInPage) << "\"a\"\"b\"\t\"one\ntwo\"\tplain\n<x>\n"
        << "<tr><td>a&quot;b</td><td>one<br>two</td><td>plain</td></tr>\n<tr><td>&lt;x&gt;</td></tr>\n";
    // In Blank mode the text has an empty field for each covered slot, while the HTML gives each
    // cell once with colspan or rowspan.
    QTest::newRow("merged cells as colspan and rowspan")
        << MergedTable << int(MergedCells::Blank) << "wide\t\ttall\na\tb\t\nc\td\te\n"
        << "<tr><td colspan=\"2\">wide</td><td rowspan=\"2\">tall</td></tr>\n<tr><td>a</td><td>b</td></tr>\n"
           "<tr><td>c</td><td>d</td><td>e</td></tr>\n";
    QTest::newRow("header cells") << QByteArray("<table><tr><th>h</th><td>d</td></tr></table>")
                                  << int(MergedCells::AsInPage) << "h\td\n"
                                  << "<tr><th>h</th><td>d</td></tr>\n";
}

void TablePreviewTest::copiesForSpreadsheets()
{
    QFETCH(QByteArray, html);
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, html_table);
    const Parsed page(html);
    const TablePreviewModel model(page.tables(), 0, ",", withSpans(MergedCells(mode)));
    const TablePreviewModel::Copy copy = model.copyAll();
    QCOMPARE(copy.plainText, text);
    // Only the table part is matched, since the HTML copy holds more around it; the copy must also
    // declare UTF-8.
    QVERIFY2(copy.html.contains(QStringLiteral("<table>\n") + html_table + QStringLiteral("</table>")),
             qPrintable(copy.html));
    QVERIFY(copy.html.contains(QStringLiteral("charset=utf-8")));
}

void TablePreviewTest::copiesPartOfAMergedCell()
{
    const Parsed page(MergedTable);
    const TablePreviewModel model(page.tables(), 0, ",", withSpans(MergedCells::Repeat));
    // Rows 1..2, columns 1..2: "tall" starts above, so it is copied slot by slot.
    TablePreviewModel::Copy copy = model.copyOf(1, 1, 2, 2);
    QCOMPARE(copy.plainText, QStringLiteral("b\ttall\nd\te\n"));
    QVERIFY(!copy.html.contains(QStringLiteral("span")));
    // Rows 0..0: the tall cell's span is cut at the copy's edge, the wide one's kept.
    copy = model.copyOf(0, 0, 0, 2);
    // Row 0, columns 0 to 2: wide keeps colspan=2, but tall's second row lies outside the copy, so
    // tall becomes a plain cell.
    QVERIFY2(copy.html.contains(QStringLiteral("<tr><td colspan=\"2\">wide</td><td>tall</td></tr>")),
             qPrintable(copy.html));
    // Places not selected stay empty.
    copy = model.copyOf(1, 0, 2, 1, [](int row, int column) { return row + column == 2; });
    QCOMPARE(copy.plainText, QStringLiteral("\tb\nc\t\n"));
}

namespace {

// A preview window over a file of its own, read in this process, with its services recorded.
struct PreviewFixture
{
    // An empty output base is replaced by page in the fixture's folder; the save dialog's
    // suggested names are built from it.
    explicit PreviewFixture(const QByteArray& html, PreviewOutput output = {QStringLiteral(","), {}, {}})
    {
        path = folder.filePath(QStringLiteral("page.html"));
        test::writeFile(path, html);
        if (output.outputBase.isEmpty())
            output.outputBase = folder.filePath(QStringLiteral("page"));
        // The in-process loader reads the file before the window is used, so tests inspect the
        // list right after construction.
        open(output, [] { return std::make_unique<InProcessDocumentLoader>(); });
    }
    void open(const PreviewOutput& output, PreviewWindow::LoaderFactory loaders)
    {
        // The new window is built before the assignment destroys any previous one, so open can
        // reopen the same file with other settings.
        window =
            std::make_unique<PreviewWindow>(path, output, dialogs, reporter, settings, std::move(loaders));
        // Cleared so that close leaves deletion to this unique_ptr; with the attribute set, close
        // would delete an object the pointer still owns.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    QTreeWidget* list() const { return window->findChild<QTreeWidget*>(QStringLiteral("TableList")); }
    QTableView* grid() const { return window->findChild<QTableView*>(QStringLiteral("TableGrid")); }
    QString error() const
    {
        const auto* label = window->findChild<QLabel*>(QStringLiteral("PreviewError"));
        // isVisibleTo holds even while the window itself is not shown, so a hidden label gives an
        // empty string.
        return label->isVisibleTo(window.get()) ? label->text() : QString();
    }

    QTemporaryDir folder;
    QTemporaryDir configFolder;
    QString path;
    // Uses configFolder, which is declared above and therefore constructed first.
    SettingsStore settings{configFolder.filePath(QStringLiteral("Quorvane.ini"))};
    test::FakeDialogs dialogs;
    test::RecordingReporter reporter;
    // Declared last, so the window is destroyed before the dialogs, reporter and settings it was
    // given.
    std::unique_ptr<PreviewWindow> window;
};

// Four tables in document order: Prices, whose one row holds a and a nested table of inner, x and
// y; a table with one empty row; and a two-row table whose second row has one cell.
const QByteArray ThreeTables = "<table><caption>Prices</caption><tr><td>a</td><td>"
                               "<table><tr><td>inner</td><td>x</td><td>y</td></tr></table></td></tr></table>"
                               "<table><tr></tr></table>"
                               "<table><tr><td>first row</td><td>text</td></tr><tr><td>2</td></tr></table>";

} // namespace

void TablePreviewTest::listsTheTables()
{
    PreviewFixture fixture(ThreeTables);
    QTreeWidget* list = fixture.list();
    QCOMPARE(list->topLevelItemCount(), 3); // the nested one under its table
    QTreeWidgetItem* outer = list->topLevelItem(0);
    QCOMPARE(outer->childCount(), 1);
    QTreeWidgetItem* inner = outer->child(0);
    const auto columns = [](const QTreeWidgetItem* item) {
        return QStringList{item->text(0), item->text(1), item->text(2)};
    };
    // The columns are the 1-based table number, rows × columns, and the caption or, without one,
    // the cells' text joined by spaces.
    QCOMPARE(columns(outer), (QStringList{"1", "1 × 2", "Prices"}));
    QCOMPARE(columns(inner), (QStringList{"2", "1 × 3", "inner x y"}));
    // A row without cells counts as no row, so this table is 0 × 0 and has no text.
    QCOMPARE(columns(list->topLevelItem(1)), (QStringList{"3", "0 × 0", ""}));
    QCOMPARE(columns(list->topLevelItem(2)), (QStringList{"4", "2 × 2", "first row text"}));
    // The table without text is greyed; the others are not.
    const QColor greyed = fixture.window->palette().color(QPalette::Disabled, QPalette::Text);
    QCOMPARE(list->topLevelItem(1)->foreground(0).color(), greyed);
    QVERIFY(list->topLevelItem(2)->foreground(0).color() != greyed);
    // The first table with text is chosen; Down goes to the next table.
    QCOMPARE(fixture.window->currentTable(), std::optional<std::size_t>(0));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(fixture.window->currentTable(), std::optional<std::size_t>(1));
    QCOMPARE(fixture.window->grid()->field(0, 0), QStringLiteral("inner"));
}

void TablePreviewTest::followsTheOutputOptions()
{
    PreviewFixture fixture(MergedTable);
    QTableView* grid = fixture.grid();
    // Default options draw no merged areas, and the widest row, c|d|e, makes 3 columns.
    QCOMPARE(grid->columnSpan(0, 0), 1);
    QCOMPARE(fixture.window->grid()->columnCount(), 3);
    fixture.window->setOutput(
        {QStringLiteral(";"), withSpans(MergedCells::Blank), fixture.folder.filePath("page")});
    // Blank mode puts wide's 2 columns and tall's 2 rows on the view at once, and the covered slot
    // (0,1) is empty.
    QCOMPARE(grid->columnSpan(0, 0), 2);
    QCOMPARE(grid->rowSpan(0, 2), 2);
    QCOMPARE(fixture.window->grid()->field(0, 1), QString());
    fixture.window->setOutput({QStringLiteral(";"), {}, fixture.folder.filePath("page")});
    // Back on default options, the spans are taken off the view again.
    QCOMPARE(grid->columnSpan(0, 0), 1);
}

void TablePreviewTest::laysOutABigTableAside()
{
    // Rows in threes, the first cell of each three spanning them.
    constexpr int Rows = 30000;
    // Rows 0, 3, 6, … start with g<row> spanning three rows, which gives 10000 areas; the last
    // starts at row 29997.
    QByteArray html = "<table>";
    for (int row = 0; row < Rows; ++row) {
        html += row % 3 == 0 ? "<tr><td rowspan=3>g" + QByteArray::number(row) + "</td>" : "<tr>";
        html += "<td>" + QByteArray::number(row) + "</td></tr>";
    }
    html += "</table>";
    PreviewFixture fixture(html, {QStringLiteral(","), withSpans(MergedCells::Blank), {}});
    // The grid model exists only after the layout finishes, so the test polls for it.
    QTRY_VERIFY(fixture.window->grid());
    const TablePreviewModel& grid = *fixture.window->grid();
    QCOMPARE(grid.rowCount(), Rows);
    QCOMPARE(grid.mergedAreas().size(), std::size_t(Rows / 3));
    QCOMPARE(grid.mergedAreas().back(), (TablePreviewModel::Area{Rows - 3, 0, 3, 1}));
    QCOMPARE(grid.field(Rows - 3, 0), QStringLiteral("g%1").arg(Rows - 3));
    // Row 29999 is the last row of the final group, a covered slot, so Blank leaves it empty.
    QCOMPARE(grid.field(Rows - 1, 0), QString());
    // Merged as they come into view.
    fixture.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
    QCOMPARE(fixture.grid()->rowSpan(0, 0), 3);
    // Spans reach the view only for rows that have been shown, so before scrolling the last group
    // is still unspanned.
    QCOMPARE(fixture.grid()->rowSpan(Rows - 3, 0), 1);
    fixture.grid()->scrollToBottom();
    QCOMPARE(fixture.grid()->rowSpan(Rows - 3, 0), 3);
    // The list shows 30000 rows and 2 columns: the g cell and one number per row.
    QCOMPARE(fixture.list()->topLevelItem(0)->text(1), QStringLiteral("%1 × 2").arg(Rows));
    // A table asked for while another is laid out: only the last one asked for is shown.
    fixture.window->setOutput({QStringLiteral(","), withSpans(MergedCells::Repeat), {}});
    fixture.window->setOutput({QStringLiteral(";"), withSpans(MergedCells::Blank), {}});
    QTRY_VERIFY(fixture.window->grid());
    // An empty field at row 29999 shows that the Blank request won; under Repeat it would hold
    // g29997.
    QCOMPARE(fixture.window->grid()->field(Rows - 1, 0), QString());
}

void TablePreviewTest::keysCopyAndSelect()
{
    PreviewFixture fixture(MergedTable);
    fixture.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
    QTableView* grid = fixture.grid();
    grid->setFocus();
    // Row 2, column 1 is d, so copying the current cell alone gives d and a line end.
    grid->setCurrentIndex(grid->model()->index(2, 1));
    QTest::keySequence(grid, QKeySequence::Copy);
    QCOMPARE(fixture.dialogs.clipboardText, QStringLiteral("d\n"));
    QTest::keySequence(grid, QKeySequence::SelectAll);
    QTest::keySequence(grid, QKeySequence::Copy);
    // With default options there are no empty slots, so row 0 copies as just wide and tall.
    QCOMPARE(fixture.dialogs.clipboardText, QStringLiteral("wide\ttall\na\tb\nc\td\te\n"));
    // Tab moves from the grid to the list, not from cell to cell.
    fixture.list()->setFocus();
    QTest::keyClick(fixture.list(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
    // "Copy Table" copies the whole table whatever is selected.
    grid->clearSelection();
    fixture.dialogs.clipboardText.clear();
    fixture.window->findChild<QAbstractButton*>(QStringLiteral("CopyTable"))->click();
    QCOMPARE(fixture.dialogs.clipboardText, QStringLiteral("wide\ttall\na\tb\nc\td\te\n"));
}

void TablePreviewTest::savesOneTable()
{
    OutputOptions options = withSpans(MergedCells::Repeat);
    // AsNeeded quoting with a semicolon adds no quotes to these fields, and the file below shows
    // CR LF line ends for these options.
    options.quoting = Quoting::AsNeeded;
    options.encoding = QStringLiteral("utf-8");
    QTemporaryDir output;
    PreviewFixture fixture(ThreeTables + MergedTable,
                           {QStringLiteral(";"), options, output.filePath(QStringLiteral("page"))});
    // Index 4 is the fifth table: MergedTable, after the four in ThreeTables.
    fixture.window->chooseTable(4);
    fixture.dialogs.savePath = output.filePath(QStringLiteral("chosen.csv"));
    fixture.window->findChild<QAbstractButton*>(QStringLiteral("SaveTable"))->click();
    QCOMPARE(fixture.dialogs.saveDialogs.size(), 1);
    // The second item the fake dialog recorded is the suggested path: the output base plus the
    // 1-based table number, page_5.csv.
    QCOMPARE(fixture.dialogs.saveDialogs[0][1], output.filePath(QStringLiteral("page_5.csv")));
    QCOMPARE(test::readAll(fixture.dialogs.savePath), QByteArray("wide;wide;tall\r\na;b;tall\r\nc;d;e\r\n"));
    QVERIFY(fixture.reporter.reports.isEmpty());
    // A cancelled dialog writes nothing.
    fixture.dialogs.savePath.clear();
    // With savePath empty the fake dialog acts as cancelled.
    fixture.window->saveTable();
    QCOMPARE(QDir(output.path()).entryList(QDir::Files), QStringList{"chosen.csv"});
}

void TablePreviewTest::reportsAFailedSave()
{
    PreviewFixture fixture(MergedTable);
    // The folder missing does not exist, so writing the file fails.
    fixture.dialogs.savePath = fixture.folder.filePath(QStringLiteral("missing/table.csv"));
    fixture.window->saveTable();
    QCOMPARE(fixture.reporter.reports.size(), 1);
    QCOMPARE(fixture.reporter.reports[0].line, 100);
    QVERIFY(!fixture.reporter.reports[0].description.isEmpty());
}

void TablePreviewTest::readsInAParserProcess()
{
    PreviewFixture fixture("<p>");
    // The fixture first opens a page without tables in process; the page is then rewritten and
    // opened again through the worker loader.
    test::writeFile(fixture.path, MergedTable);
    fixture.open({QStringLiteral(","), {}, fixture.folder.filePath("page")},
                 [] { return std::make_unique<WorkerDocumentLoader>(); });
    // With the worker loader the read is still running when open returns and ends later in the
    // event loop.
    QVERIFY(fixture.window->isReading());
    QTRY_VERIFY(!fixture.window->isReading());
    QCOMPARE(fixture.window->grid()->field(2, 2), QStringLiteral("e"));
    // F5 reads the file again, as it is now.
    test::writeFile(fixture.path, "<table><tr><td>changed</td></tr></table>");
    fixture.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture.window.get()));
    QTest::keyClick(fixture.window.get(), Qt::Key_F5);
    QVERIFY(fixture.window->isReading());
    QTRY_VERIFY(!fixture.window->isReading());
    QCOMPARE(fixture.window->grid()->field(0, 0), QStringLiteral("changed"));
    // Closing while it reads stops the reading and its parser process.
    fixture.window->reload();
    QVERIFY(fixture.window->isReading());
    fixture.window->close();
    QVERIFY(!fixture.window->isReading());
}

void TablePreviewTest::showsAFailedRead()
{
    PreviewFixture fixture(MergedTable);
    // A parser process that ends without an answer fails the file.
    fixture.open({QStringLiteral(","), {}, fixture.folder.filePath("page")},
                 [] { return std::make_unique<WorkerDocumentLoader>(QStringLiteral("/bin/true")); });
    QTRY_VERIFY(!fixture.error().isEmpty());
    QVERIFY2(fixture.error().contains(fixture.path), qPrintable(fixture.error()));
    QVERIFY(fixture.reporter.reports.isEmpty());
    // A file that is gone says so.
    QFile::remove(fixture.path);
    fixture.open({QStringLiteral(","), {}, fixture.folder.filePath("page")},
                 [] { return std::make_unique<InProcessDocumentLoader>(); });
    // With the file removed, the in-process read fails and the error label says not found.
    QVERIFY2(fixture.error().contains(QStringLiteral("not found"), Qt::CaseInsensitive),
             qPrintable(fixture.error()));
}

void TablePreviewTest::remembersItsSize()
{
    PreviewFixture fixture(MergedTable);
    fixture.window->show();
    // Resized after show, so closing stores this size, as 640x480, under PreviewSize.
    fixture.window->resize(640, 480);
    fixture.window->close();
    QCOMPARE(fixture.settings.ReadSetting(QStringLiteral("PreviewSize"), QString()),
             QStringLiteral("640x480"));
    // A new window using the same settings starts at the stored size.
    fixture.open({QStringLiteral(","), {}, fixture.folder.filePath("page")},
                 [] { return std::make_unique<InProcessDocumentLoader>(); });
    QCOMPARE(fixture.window->size(), QSize(640, 480));
    // Text that does not parse gives the default size of 900 × 600.
    QCOMPARE(previewSizeSetting(QStringLiteral("nonsense")), QSize(900, 600));
}

void TablePreviewTest::opensFromTheList()
{
    test::WindowFixture window;
    window.load();
    // Preview windows opened from the main form read in this process, so their grids have data at
    // once.
    window.form->setPreviewLoaders([] { return std::make_unique<InProcessDocumentLoader>(); });
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("page.html"));
    test::writeFile(path, MergedTable);
    auto* list = window.control<FileListView>("ListView1");
    // The second entry names a file that does not exist; asking for its preview still opens a
    // second window below.
    list->addEntries({path, path + QStringLiteral(".missing")});
    window.form->show();
    list->setCurrentItem(list->topLevelItem(0));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(window.form->previewWindows().size(), 1);
    PreviewWindow* preview = window.form->previewWindows().constFirst();
    QCOMPARE(preview->path(), path);
    QCOMPARE(preview->grid()->field(0, 0), QStringLiteral("wide"));
    // One window per file: asking again shows the same one.
    window.form->mnuPreviewTables_Click();
    QCOMPARE(window.form->previewWindows().size(), 1);
    // The output options chosen in the window apply.
    window.form->findChild<QActionGroup*>(QStringLiteral("Spans"))->actions().at(2)->trigger();
    QCOMPARE(preview->grid()->mergedAreas().size(), std::size_t(2));
    // The File menu's command opens the selected entry's.
    list->setCurrentItem(list->topLevelItem(1));
    QAction* command = nullptr;
    // The command is found by its text, where & marks the access key and … is a single ellipsis
    // character.
    for (QAction* action : window.form->findChild<QMenu*>(QStringLiteral("FileMenu"))->actions())
        if (action->text() == QStringLiteral("&Preview Tables…"))
            command = action;
    QVERIFY(command);
    command->trigger();
    QCOMPARE(window.form->previewWindows().size(), 2);
    // Closing the main window closes them.
    window.form->close();
    // The preview windows close later, so the count is polled.
    QTRY_COMPARE(window.form->previewWindows().size(), 0);
}

void TablePreviewTest::followsApplyStyleSheets()
{
    // The preview reads the page as a run would: with its style sheets, or, once they are turned
    // off, with its style attributes only, read again at once.
    test::WindowFixture window;
    window.load();
    window.form->setPreviewLoaders([] { return std::make_unique<InProcessDocumentLoader>(); });
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("page.html"));
    test::writeFile(path, "<style>.note { display: none }</style>"
                          "<table><tr><td>a<span class=note>b</span></td></tr></table>");
    auto* list = window.control<FileListView>("ListView1");
    list->addEntries({path});
    list->setCurrentItem(list->topLevelItem(0));
    window.form->mnuPreviewTables_Click();
    PreviewWindow* preview = window.form->previewWindows().constFirst();
    // The style sheet hides span b, so the cell reads a.
    QTRY_COMPARE(preview->grid()->field(0, 0), QStringLiteral("a"));
    QAction* styleSheets = nullptr;
    for (QAction* action : window.form->findChild<QMenu*>(QStringLiteral("OutputMenu"))->actions())
        if (action->text() == QStringLiteral("Apply Style Sheets"))
            styleSheets = action;
    QVERIFY(styleSheets);
    // Turning style sheets off reads the page again with style attributes only, so b now shows.
    styleSheets->trigger();
    QTRY_COMPARE(preview->grid()->field(0, 0), QStringLiteral("ab"));
}

void TablePreviewTest::doesNothingWhileBusy()
{
    test::WindowFixture window;
    window.load();
    window.form->setPreviewLoaders([] { return std::make_unique<InProcessDocumentLoader>(); });
    auto* list = window.control<FileListView>("ListView1");
    // The path need not exist, since nothing is opened while busy.
    list->addEntries({QStringLiteral("/tmp/a.html")});
    list->setCurrentItem(list->topLevelItem(0));
    // With the busy pointer set, Space, the preview command and the containing-folder command are
    // all ignored: no window, no folder opened and the list unchanged.
    window.form->setMousePointer(BusyPointer);
    QTest::keyClick(list, Qt::Key_Space);
    window.form->mnuPreviewTables_Click();
    window.form->mnuOpenContainingFolder_Click();
    QVERIFY(window.form->previewWindows().isEmpty());
    QVERIFY(window.dialogs.openedFolders.isEmpty());
    QCOMPARE(list->entryCount(), 1);
}

void TablePreviewTest::listMenuActs()
{
    // The menu of the list, opened by each of its keys and the right button.
    struct Way
    {
        const char* name;
        std::function<void(FileListView*)> open;
    };
    // Three ways to open the same context menu: the Menu key, Shift+F10, and a mouse context-menu
    // event at the first entry's centre.
    const std::vector<Way> ways{
        {"Menu key", [](FileListView* list) { QTest::keyClick(list, Qt::Key_Menu); }},
        {"Shift+F10", [](FileListView* list) { QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier); }},
        {"right button",
         [](FileListView* list) {
             const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
             QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
             QApplication::sendEvent(list->viewport(), &event);
         }},
    };
    for (const Way& way : ways) {
        // Each way gets a fresh main window and list, so one pass's removal does not carry into
        // the next.
        test::WindowFixture window;
        window.load();
        auto* list = window.control<FileListView>("ListView1");
        list->addEntries({QStringLiteral("/tmp/folder/a.html"), QStringLiteral("/tmp/b.html")});
        list->setCurrentItem(list->topLevelItem(0));
        list->setFocus();
        QStringList texts;
        // Reads the menu, then chooses "Open Containing Folder", then "Remove" the next time.
        for (const QString& choice : {QStringLiteral("Open Containing Folder"), QStringLiteral("Remove")}) {
            // The zero-delay timer reads and drives the popup; the QCOMPARE after way.open expects
            // it to have run by then. A failing QVERIFY here returns only from the lambda, which
            // leaves texts empty so that compare fails.
            QTimer::singleShot(0, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                texts.clear();
                for (QAction* action : menu->actions())
                    if (!action->isSeparator())
                        texts << action->text();
                for (QAction* action : menu->actions())
                    if (action->text() == choice)
                        action->trigger();
                // Closing the menu after triggering the choice lets way.open return.
                menu->close();
            });
            way.open(list);
            QCOMPARE(texts, (QStringList{"Preview Tables…", "Open Containing Folder", "Remove"}));
        }
        // The first pass opened a.html's folder, with its trailing slash; the second removed
        // a.html, leaving b.html as entry 1.
        QCOMPARE(window.dialogs.openedFolders, QStringList{"/tmp/folder/"});
        QCOMPARE(list->entryCount(), 1);
        QCOMPARE(list->entryText(1), QStringLiteral("/tmp/b.html"));
    }
}

QTEST_MAIN(TablePreviewTest)
#include "tst_tablepreview.moc"
