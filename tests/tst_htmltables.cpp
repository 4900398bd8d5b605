/*
 * Tests table extraction from HTML with Qt Test. Each data function adds rows of markup and
 * expected results, and the matching test function runs extractTables or extractTablesFromBytes on
 * them and compares the output. The helpers in the anonymous namespace turn a TableSet into
 * comparable text: layout flattens every table into one line, csvText gives one table as CSV, and
 * firstCellText reads the first cell of the first table. A TableSet is walked by index:
 * rowsOf(table) gives a half-open range of row indices, cellsOf(row) gives a half-open range of
 * cell indices, and cellText(cell) gives that cell's bytes. Some data functions read files from
 * the test data folder or from a shared folder, and they skip when the shared folder is not found.
 */
#include "htmltables.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <map>

using namespace orvello;

namespace {

// Wraps the bytes without copying. The view is valid only while the QByteArray lives, so every
// caller here passes it straight into a call in the same statement or scope.
std::string_view view(const QByteArray& bytes)
{
    // QByteArray::size() is a signed qsizetype and never negative, so the cast to std::size_t
    // keeps its value.
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// Decodes a cell's bytes as UTF-8 so that comparisons work on QString; an empty cell gives an
// empty QString.
QString cellText(const TableSet& tables, std::uint64_t cell)
{
    const std::string_view text = tables.cellText(cell);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Every table as one line: cells joined by "|", rows by " / ".
QStringList layout(const TableSet& tables)
{
    QStringList result;
    // Tables are visited by index from 0, so the list follows the TableSet's numbering. An empty
    // TableSet gives an empty list, which is what the "markup outside tables" row expects.
    for (std::size_t table = 0; table < tables.tableCount(); ++table) {
        QStringList rows;
        const TableSet::Range rowRange = tables.rowsOf(table);
        // When begin equals end the table has no rows, and its line becomes an empty string.
        for (std::uint64_t row = rowRange.begin; row < rowRange.end; ++row) {
            QStringList cells;
            const TableSet::Range cellRange = tables.cellsOf(row);
            for (std::uint64_t cell = cellRange.begin; cell < cellRange.end; ++cell)
                cells << cellText(tables, cell);
            // A row without cells joins to an empty string, so " / h|d" in the data below stands
            // for an empty first row followed by the row h, d.
            rows << cells.join(u'|');
        }
        result << rows.join(QStringLiteral(" / "));
    }
    return result;
}

// The CSV text of a table with "," between cells and CRLF after each row that has cells.
QByteArray csvText(const TableSet& tables, std::size_t table)
{
    QByteArray text;
    const TableSet::Range rowRange = tables.rowsOf(table);
    for (std::uint64_t row = rowRange.begin; row < rowRange.end; ++row) {
        const TableSet::Range cellRange = tables.cellsOf(row);
        for (std::uint64_t cell = cellRange.begin; cell < cellRange.end; ++cell) {
            const std::string_view cellText = tables.cellText(cell);
            // Each cell is followed by a comma, and the last comma of the row is removed below;
            // for example, cells a and b give "a,b\r\n".
            text.append(cellText.data(), qsizetype(cellText.size())).append(',');
        }
        // A row with no cells adds nothing, not even a line end. A table whose rows all lack cells
        // therefore gives empty text, which corpus treats as no CSV file.
        if (cellRange.end > cellRange.begin && !text.isEmpty()) {
            text.chop(1);
            text.append("\r\n");
        }
    }
    return text;
}

// Takes the std::string overload, so every comparison made through this helper also exercises
// parsing that frees its input.
QString firstCellText(const QByteArray& html)
{
    const TableSet tables = extractTables(html.toStdString()); // the input is freed after parsing
    // Returns a marker instead of failing when there is no table or the first table has no rows,
    // so that a failed comparison shows what was found.
    if (tables.tableCount() == 0 || tables.rowsOf(0).begin == tables.rowsOf(0).end)
        return QStringLiteral("<no cell>");
    const std::uint64_t row = tables.rowsOf(0).begin;
    // The same marker is returned when the first row has no cells.
    if (tables.cellsOf(row).begin == tables.cellsOf(row).end)
        return QStringLiteral("<no cell>");
    // Only the first cell of table 0 is read. Text of tables nested in that cell still shows,
    // because it is part of the outer cell's text, as the layout rows show.
    return cellText(tables, tables.cellsOf(row).begin);
}

} // namespace

// Qt Test runs each private slot once for every row that its _data slot adds, and QFETCH reads
// that row's columns by the names given to addColumn.
class HtmlTablesTest : public QObject
{
    Q_OBJECT

private slots:
    void tablesRowsAndCells_data()
    {
        // Each row gives markup plus one layout line per table, in table index order.
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QStringList>("tables");

        // The explicit size makes the array keep the NUL bytes in the literal instead of stopping
        // at the first one.
        QTest::newRow("a NUL byte between two tables ends nothing")
            << QByteArray("<table><tr><td>a</td></tr></table>\0<table><tr><td>b</td></tr></table>", 70)
            << QStringList{"a", "b"};
        // Each nested table's text appears inside its outer cell and is also listed on its own.
        // "1\n2\n3|4" is table 0, with the sibling table holding 4 in its second cell, and the
        // table holding 5 is at top level after table 0 closes.
        QTest::newRow("numbered in document order, nested ones after their outer table")
            << QByteArray("<table><tr><td>1<table><tr><td>2<table><tr><td>3</table></table></td>"
                          "<td><table><tr><td>4</table></table><table><tr><td>5</table>")
            << QStringList{"1\n2\n3|4", "2\n3", "3", "4", "5"};
        // All head rows come first, then body rows, then foot rows, each group in source order,
        // wherever the sections appear in the markup.
        QTest::newRow("head rows first and foot rows last, whatever the source order")
            << QByteArray(
                   "<table><tfoot><tr><td>f1</tfoot><tr><td>b1</td></tr><thead><tr><td>h1</thead>"
                   "<tbody><tr><td>b2</tbody><tfoot><tr><td>f2</tfoot><thead><tr><td>h2</thead></table>")
            << QStringList{"h1 / h2 / b1 / b2 / f1 / f2"};
        QTest::newRow("rows of a nested table are not the outer table's")
            << QByteArray("<table><tr><td>a<table><tr><td>x</td></tr><tr><td>y</td></tr></table></td>"
                          "<td>b</td></tr></table>")
            << QStringList{"a\nx\ny|b", "x / y"};
        // The empty tr still counts as a row and gives the empty part before " / ". The th and td
        // are both cells, and the caption gives no row.
        QTest::newRow("rows without cells and cells of several kinds")
            << QByteArray("<table><tr></tr><tr><th>h<td>d</tr><caption>cap</caption></table>")
            << QStringList{" / h|d"};
        // Template content stays out of the table list, while noscript content is parsed as
        // markup, consistent with the scripting-off exceptions listed under innerTextConformance.
        QTest::newRow("template content is not part of the document, noscript content is")
            << QByteArray("<template><table><tr><td>t</table></template><noscript><table><tr><td>n</table>"
                          "</noscript><table><tr><td><template>x</template>y</table>")
            << QStringList{"n", "y"};
        // Row and end tags with no open table produce nothing, so layout returns an empty list.
        QTest::newRow("markup outside tables makes no rows")
            << QByteArray("<tr><td>stray</td></tr></table><p>text") << QStringList{};
        // Hidden or display:none cells, rows and tables fall back to their raw text: white space
        // stays as written, br adds nothing and script text is included, so the first cell reads "
        // a  bs()".
        QTest::newRow("cells that are not rendered give their raw text")
            << QByteArray(
                   "<table><tr><td hidden> a  <b>b</b><br><script>s()</script></td>"
                   "<td style='display:none'>x<span hidden>y</span></td><td>v<span hidden>w</span></td>"
                   "</tr><tr style='display:none'><td>r <i>1</i></td></tr></table>"
                   "<table hidden><tr><td>t\n 2</td></tr></table>")
            << QStringList{" a  bs()|xy|v / r 1", "t\n 2"};
        // In the outer cell the nested table's hidden cell and hidden row add nothing, so that
        // cell is just "a". The nested table itself still lists b and c.
        QTest::newRow("a hidden cell keeps no tab, a hidden row no line feed")
            << QByteArray("<table><tr><td><table><tr><td>a</td><td hidden>b</td></tr>"
                          "<tr hidden><td>c</td></tr></table></td></tr></table>")
            << QStringList{"a", "a|b / c"};
        // The unfinished "<td class=x" at the end of the input is discarded and does not open a
        // second cell.
        QTest::newRow("a tag that the end of the file cuts is dropped")
            << QByteArray("<table><tr><td>a<td class=x") << QStringList{"a"};
        // The hidden cell gives its raw text, so only the script's "s" remains after the cut end
        // tag is dropped.
        QTest::newRow("an end tag cut by the end of script data is dropped")
            << QByteArray("<table><tr><td hidden><script>s</script ") << QStringList{"s"};
        // "</>" vanishes in ordinary text but stays literally inside textarea and script, and the
        // comment adds nothing. This gives "c</>d", then "ef", then "g</>h".
        QTest::newRow("an empty end tag is ignored, but is text in text-only elements")
            << QByteArray("<table><tr><td>a</>b</td><td hidden><textarea>c</>d</textarea>e</>f"
                          "<script>g</>h</script><!--</>--></td></tr></table>")
            << QStringList{"ab|c</>defg</>h"};
        // The second style attribute is ignored, so the first span stays display:none and only "y"
        // remains; the input and the hidden span add no text.
        QTest::newRow("an attribute given twice counts the first time")
            << QByteArray("<table><tr><td><span style='display:none' style='display:inline'>x</span>"
                          "y<input autofocus /><span hidden>z</span></td></tr></table>")
            << QStringList{"y"};
        // The input holds no table; the row checks that parsing it finishes and gives an empty
        // list.
        QTest::newRow("a text the parser joins to the one before it, copying it onto itself")
            << QByteArray("           \xc2\xbf<html>[s\xc3\xaf\xc2\xbb\xc2\xbf"
                          "el")
            << QStringList{};
        // Checked against Chromium.
        QTest::newRow("a legacy document type's quirks mode: a table stays in the p it starts in")
            << QByteArray("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"
                          "<table><tr><td><p>a<table><tr><td>b</table>c</table>")
            << QStringList{"a\nb\nc", "b"};
        // Without quirks the inner table closes the p, which leaves an empty line between a and b
        // ("\n\n"), unlike the quirks row just above.
        QTest::newRow("no quirks: a table ends the p")
            << QByteArray("<!DOCTYPE html><table><tr><td><p>a<table><tr><td>b</table>c</table>")
            << QStringList{"a\n\nb\nc", "b"};
        // Control bytes and C1 code points are copied unchanged into the cell text, neither
        // dropped nor replaced.
        QTest::newRow("literal control characters stay as they are")
            << QByteArray("<table><tr><td>a\x01\x0b\x1f\x7f"
                          "b\xc2\x80\xc2\x9f</td></tr></table>")
            << QStringList{QString::fromUtf8("a\x01\x0b\x1f\x7f"
                                             "b\xc2\x80\xc2\x9f")};
        // The whole page is visibility:hidden, so both cells of the one row render no text and
        // join to a lone "|".
        QTest::newRow("an invisible page whose first line ends in a space")
            << QByteArray("<html style='display:table-cell;visibility:hidden'><body><table><tr><td>a "
                          "<span style='display:table-cell'>b</span> c<td>d</table>")
            << QStringList{"|"};
    }

    void tablesRowsAndCells()
    {
        QFETCH(QByteArray, html);
        QFETCH(QStringList, tables);
        // Parses from a view, and the page stays alive for the whole comparison.
        QCOMPARE(layout(extractTables(view(html))), tables);
    }

    // Cell texts where a browser's rendering has rules of its own (checked against Chromium).
    void renderedText_data()
    {
        // renderedText wraps each fragment in a single cell of a no-quirks page and reads that
        // cell with firstCellText.
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("expected");

        // The floated span gets its own line, and the space before it stays because more text
        // follows on the line.
        QTest::newRow("a space before a float stays while the line goes on")
            << QByteArray("text <span style='float:left'>F</span> more") << "text \nF\nmore";
        // Nothing follows the floated image, so the trailing space is removed and the image gives
        // no text.
        QTest::newRow("a space before a float goes when the line ends")
            << QByteArray("text <img align=left> ") << "text";
        // Option labels have inner white space collapsed and their ends trimmed, and each option,
        // like the text before and after the select, is on its own line.
        QTest::newRow("options one per line, labels collapsed")
            << QByteArray("a<select><option> b  c </option><optgroup><option>d</select>e") << "a\nb c\nd\ne";
        // The expected value is an empty QString, so the cell must give no text at all.
        QTest::newRow("an invisible select shows nothing")
            << QByteArray("<select style='visibility:hidden'><option>a</select>") << QString();
        // The two table-cell divs with no row around them are joined by a tab, the separator used
        // between cells.
        QTest::newRow("cells outside a row share a row")
            << QByteArray("<div style='display:table-cell'>a</div> <div style='display:table-cell'>b</div>")
            << "a\tb";
        // display:block on the table still leaves cells separated by tabs and rows ended by line
        // feeds.
        QTest::newRow("rows of a table shown as a block still end in line feeds")
            << QByteArray("<table style='display:block'><tr><td>a<td>b<tr><td>c</table>") << "a\tb\nc";
        QTest::newRow("details show their content")
            << QByteArray("<details><summary>S</summary>D</details>") << "S\nD";
        QTest::newRow("hidden until found is shown")
            << QByteArray("<span hidden=until-found>u</span>x") << "ux";
        // The embed gives no text, and the space after it stays at the start because the embed
        // sits inline before it.
        QTest::newRow("an embedded object sits in the line") << QByteArray("<embed src=x.swf> z") << " z";
        QTest::newRow("svg text elements are blocks")
            << QByteArray("x<svg><title>t</title><text>a<tspan>b</tspan></text></svg>y") << "x\nab\ny";
        // Each mi is a block, so the two parts are separated by a line feed, and the one-letter
        // part does not come out as its plain letter.
        QTest::newRow("formula parts are blocks, a single letter in italics")
            << QByteArray("<math><mi>x</mi><mi>sin</mi></math>")
            << QString::fromUtf8("\xF0\x9D\x91\xA5\nsin");
        // Only the first letter of each word is raised and the rest stay as written. A letter
        // after an apostrophe does not start a word, but a letter after a hyphen does.
        QTest::newRow("capitalized words")
            << QByteArray("<span style='text-transform:capitalize'>hello wORLD o'neil x-y</span>")
            << "Hello WORLD O'neil X-Y";
    }

    void renderedText()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, expected);
        // The DOCTYPE keeps every fragment in no-quirks mode.
        QCOMPARE(firstCellText("<!DOCTYPE html><table><tr><td>" + html + "</td></tr></table>"), expected);
    }

    // Pages with style sheets, each exercising one part of the cascade, against the browser's
    // CSV of their table (tests/data/stylesheets; made as its README says).
    void styleSheetsMatchTheBrowser_data()
    {
        // Each row is a page base name, and the test derives both the HTML file name and the
        // expected CSV file name from it.
        QTest::addColumn<QString>("page");
        for (const char* page : {"cascade", "selectors", "media-layers", "layout", "saved"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }

    void styleSheetsMatchTheBrowser()
    {
        QFETCH(QString, page);
        // ORVELLO_TEST_DATA_DIR is a string literal joined to the suffix at compile time.
        const QString folder = QStringLiteral(ORVELLO_TEST_DATA_DIR "/stylesheets");
        QFile html(folder + QLatin1Char('/') + page + QStringLiteral(".html"));
        // The expected file is the CSV of table 1, following corpus's BASE_N.csv naming with N
        // counted from 1.
        QFile expected(folder + QStringLiteral("/expected/") + page + QStringLiteral("_1.csv"));
        QVERIFY(html.open(QIODevice::ReadOnly));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        // Giving a folder lets linked sheets be read. Without one a link reads nothing, as the
        // last styleSheets row shows.
        StyleSheetOptions sheets;
        sheets.folder = folder.toStdString();
        // Passes raw bytes, and nullptr for the selector, so no table is marked as selected.
        const TableSet tables = extractTablesFromBytes(view(html.readAll()), nullptr, sheets);
        // Each page must hold exactly one table, the one its CSV describes.
        QCOMPARE(tables.tableCount(), std::size_t(1));
        QCOMPARE(QString::fromUtf8(csvText(tables, 0)), QString::fromUtf8(expected.readAll()));
    }

    // What the page's sheets do, and that reading without them gives what the style attributes
    // alone give.
    void styleSheets_data()
    {
        // withSheets is what the default options give, read through firstCellText. withoutSheets
        // is the same page read with apply set to false, where only style attributes take effect.
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("withSheets");
        QTest::addColumn<QString>("withoutSheets");

        QTest::newRow("a class hides")
            << QByteArray("<style>.x{display:none}</style>a<span class=x>b</span>c") << "ac"
            << "abc";
        QTest::newRow("a style attribute beats the sheet")
            << QByteArray("<style>.x{display:none}</style>a<span class=x style='display:inline'>b</span>")
            << "ab"
            << "ab";
        // An !important rule in a sheet outranks the inline style and hides b; without sheets only
        // the inline style applies.
        QTest::newRow("an important rule beats the style attribute")
            << QByteArray(
                   "<style>.x{display:none!important}</style>a<span class=x style='display:inline'>b</span>")
            << "a"
            << "ab";
        // Both rules match .x with equal specificity, so the later text-transform:none decides and
        // b stays lower case.
        QTest::newRow("a later sheet wins at equal specificity")
            << QByteArray("<style>.x{text-transform:uppercase}</style><style>.x{text-transform:none}</style>"
                          "<span class=x>b</span>")
            << "b"
            << "b";
        // The unclosed "[" makes the rest of the sheet part of one bad selector, so .x never hides
        // anything.
        QTest::newRow("an unclosed bracket swallows the rules after it")
            << QByteArray("<style>.y[ {display:none} .x{display:none}</style>a<span class=x>b</span>") << "ab"
            << "ab";
        // One invalid selector in the list drops the whole rule, .x included.
        QTest::newRow("a selector the parser keeps as junk drops its rule")
            << QByteArray("<style>.x, .y:nope {display:none}</style>a<span class=x>b</span>") << "ab"
            << "ab";
        // :focus-within never matches and :not(:focus-visible) always matches. .a is hidden
        // through its own selector in the list, and .c through the negation, leaving "14".
        QTest::newRow("states nobody brings about never hold")
            << QByteArray(
                   "<style>.a, .b:focus-within {display:none} .c:not(:focus-visible) {display:none}</style>"
                   "1<span class=a>2</span><span class=c>3</span>4")
            << "14"
            << "1234";
        // The i holding a space is not :empty, so only the b after the truly empty i is hidden,
        // which leaves "1".
        QTest::newRow("white space is no empty element's")
            << QByteArray("<style>i:empty + b {display:none}</style><i> </i><b>1</b><i></i><b>2</b>") << "1"
            << "12";
        // :link matches only the a that has href, so 1 is hidden, while the a without href and the
        // span with href stay.
        QTest::newRow("links are a and area with an address")
            << QByteArray("<style>:link {display:none}</style><a href=x>1</a><a>2</a><span href=x>3</span>")
            << "23"
            << "123";
        // The span is read-only, so it is upper-cased. The input without readonly is read-write,
        // so the b after it is hidden, while the c after the readonly input stays.
        QTest::newRow("what cannot be typed in is read-only")
            << QByteArray(
                   "<style>span:read-only {text-transform:uppercase} input:read-write + b {display:none}"
                   "</style><span>a</span><input><b>b</b><input readonly><b>c</b>")
            << "Ac"
            << "abc";
        // With the sheet the result loses the source space after b, giving "ac", and the generated
        // space does not appear either.
        QTest::newRow("generated text swallows the space after it")
            << QByteArray("<style>b::after{content:' '}</style><b>a</b> c") << "ac"
            << "a c";
        // Default options set no folder, so the linked sheet is never read and both readings give
        // "a".
        QTest::newRow("a link without a folder reads nothing")
            << QByteArray("<link rel=stylesheet href=x.css>a") << "a"
            << "a";
    }

    void styleSheets()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, withSheets);
        QFETCH(QString, withoutSheets);
        // Wraps the fragment the same way renderedText does, in a no-quirks page with one cell.
        const QByteArray page = "<!DOCTYPE html><table><tr><td>" + html + "</td></tr></table>";
        QCOMPARE(firstCellText(page), withSheets);
        StyleSheetOptions none;
        // With apply false, sheets are ignored. Cell 0 is the first cell overall, the same one
        // firstCellText reads, because the page has one table.
        none.apply = false;
        const TableSet tables = extractTables(view(page), nullptr, none);
        QCOMPARE(cellText(tables, 0), withoutSheets);
    }

    // Depths far past what a recursive walk could take. (The parser frees its tree recursively,
    // and takes time growing with the depth for each nested block start tag, which bounds the
    // depths a test can use.)
    void deepNesting_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<int>("tableCount");
        QTest::addColumn<QString>("firstCell");
        QTest::addColumn<QString>("lastCell");

        // 15000 levels, a depth kept within the bound that the note above describes.
        const int depth = 15000;
        // Every level opens a table, row and cell and none is closed, so there are depth tables.
        // The first and last cells both read "x": the innermost holds it, and every outer cell
        // holds its nested tables' text.
        QTest::newRow("nested tables") << QByteArray("<table><tr><td>").repeated(depth) + "x" << depth
                                       << QStringLiteral("x") << QStringLiteral("x");
        // Each repetition adds a block span holding " b" and then an inline span, so 4 × depth
        // block starts give 4 × depth lines of "b" after "a". There is one table, so lastCell is
        // not checked.
        QTest::newRow("nested blocks and inlines in a cell")
            << "<table><tr><td>a" + QByteArray("<span style=display:block> b<span>").repeated(4 * depth) << 1
            << "a\nb" + QString("\nb").repeated(4 * depth - 1) << QString();
    }

    // The text given by value is freed once parsed; the tree must not need it afterwards (names of
    // elements without a tag number point into it until they are copied).
    void freeingTheInputKeepsTheTables_data()
    {
        QTest::addColumn<QByteArray>("html");
        // Elements without a tag number keep their names pointing into the input until they are
        // copied, so these must still read correctly after the input is freed.
        QTest::newRow("elements without a tag number")
            << QByteArray("<table><tr><td>a<dialog>shut</dialog><dialog open>open</dialog><search>s</search>"
                          "<my-element>c</my-element><slot>d</slot>e</td></tr></table>");
        // Control characters inside cells, next to a search element, which has no tag number.
        QTest::newRow("control characters, parsed from a copy")
            << QByteArray("<table><tr><td>a\x01b<search>s</search></td><td>\x1f</td></tr></table>");
        // Custom elements both inside template content and in the document's cell, along with svg
        // text.
        QTest::newRow("template content")
            << QByteArray("<template><x-y>t</x-y></template><table><tr><td>"
                          "<x-y>u</x-y><svg><text>v</text></svg></td></tr></table>");
    }

    void freeingTheInputKeepsTheTables()
    {
        QFETCH(QByteArray, html);
        // The view keeps the input alive throughout, so this is the reference result.
        const TableSet kept = extractTables(view(html));
        // The std::string overload frees its input once parsed; an equal TableSet shows that
        // nothing read afterwards depended on that input.
        QCOMPARE(extractTables(html.toStdString()), kept);
        // Rules out both results being empty and so trivially equal.
        QVERIFY(kept.tableCount() > 0);
    }

    void deepNesting()
    {
        QFETCH(QByteArray, html);
        QFETCH(int, tableCount);
        QFETCH(QString, firstCell);
        QFETCH(QString, lastCell);
        const TableSet tables = extractTables(view(html));
        QCOMPARE(tables.tableCount(), std::size_t(tableCount));
        // Cell 0 is the outermost table's only cell, which holds the whole nested text.
        QCOMPARE(cellText(tables, 0), firstCell);
        if (tableCount > 1) {
            // The last cell's index is one less than the number of cellEnds entries.
            QCOMPARE(cellText(tables, tables.arrays().cellEnds.size() - 1), lastCell);
            // The innermost table has depth tableCount-1, and its parent is the table numbered
            // just before it, so the parent chain runs through every level.
            QCOMPARE(tables.depthOf(tableCount - 1), std::size_t(tableCount - 1));
            QCOMPARE(tables.parentOf(tableCount - 1), std::optional<std::size_t>(tableCount - 2));
        }
    }

    // The `innerText` conformance cases, each as the only content of a table cell, against
    // what Chromium gives for the same cell.
    void innerTextConformance_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("expected");

        // An empty result means the shared folder was not found, and QSKIP then skips the test
        // instead of failing it.
        const QString shared = test::sharedDir();
        if (shared.isEmpty())
            QSKIP("the shared conformance cases (../shared) are not here");
        const QByteArray json = test::readAll(shared + "/conformance/innertext-wpt.json");
        // A null array means the file could not be read.
        QVERIFY(!json.isNull());

        // The answer this extraction must give for a case and the reason it differs, keyed by case
        // id below; only value is used in the comparison.
        struct Exception
        {
            const char* value;
            const char* reason;
        };
        // Where our answer differs from the browser run's on purpose.
        const std::map<int, Exception> exceptions = {
            {49,
             {"abc", "scripting is off here: a canvas shows its content like a span, so the space "
                     "starts the line; the browser run had scripting on"}},
            {116, {"abc", "scripting is off: a canvas shows its fallback content"}},
            {150, {"abc", "scripting is off: a canvas shows its fallback content"}},
            {218,
             {"abc", "scripting is off: noscript content is markup, shown as a block here; the "
                     "browser run had scripting on and parsed it as text"}},
        };

        // The file holds an array of case objects, each read by field in the loop below.
        const QJsonArray cases = QJsonDocument::fromJson(json).array();
        QVERIFY(!cases.isEmpty());
        for (const QJsonValue& value : cases) {
            const QJsonObject entry = value.toObject();
            // A case with no browser result for a cell has nothing to compare, so it is left out.
            if (entry["in_cell_chromium"].isNull())
                continue;
            // A case is kept only if each of its needs is "none" or an inline style; any other
            // need drops it. A case with no needs array counts as plain, because the loop then
            // never runs.
            bool plainMarkup = true;
            for (const QJsonValue& need : entry["needs"].toArray()) {
                const QString text = need.toString();
                plainMarkup = plainMarkup && (text == "none" || text.startsWith("inline-style:"));
            }
            if (!plainMarkup)
                continue;
            // toInt gives 0 when an entry has no id.
            const int id = entry["id"].toInt();
            const auto exception = exceptions.find(id);
            // An exception's value replaces the browser's result for that id.
            const QString expected = exception != exceptions.end()
                                         ? QString::fromUtf8(exception->second.value)
                                         : entry["in_cell_chromium"].toString();
            // Row names are the case ids, so a failure points straight to its JSON entry. The
            // case's HTML becomes the only content of one cell.
            QTest::addRow("%d", id) << "<!DOCTYPE html><table><tr><td>" + entry["html"].toString().toUtf8() +
                                           "</td></tr></table>"
                                    << expected;
        }
    }

    void innerTextConformance()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, expected);
        // html is already a full page, so firstCellText reads the case's cell directly.
        QCOMPARE(firstCellText(html), expected);
    }

    // A cell's spans as the browser's colSpan and rowSpan read them (checked against Chromium).
    void cellSpans_data()
    {
        // columns and rows are the spans expected for the middle cell b once its attributes are
        // parsed.
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");

        QTest::newRow("none") << QByteArray() << 1 << 1;
        QTest::newRow("two by three") << QByteArray("colspan=2 rowspan=3") << 2 << 3;
        // Leading space, tab, line feed, form feed and carriage return are skipped before the
        // digits.
        QTest::newRow("ASCII white space first") << QByteArray("colspan=' \t\n\f\r2'") << 2 << 1;
        QTest::newRow("a vertical tab is no white space") << QByteArray("colspan='\v2'") << 1 << 1;
        QTest::newRow("a no-break space is no white space") << QByteArray("colspan='&nbsp;2'") << 1 << 1;
        QTest::newRow("plus sign") << QByteArray("colspan=+2 rowspan=+3") << 2 << 3;
        // Parsing stops at the first non-digit, so 3.7 is read as 3.
        QTest::newRow("digits, then anything") << QByteArray("colspan=2abc rowspan=3.7") << 2 << 3;
        // Parsing stops at the x and leaves 0. A column span of 0 becomes 1, while a row span of 0
        // stays 0.
        QTest::newRow("hexadecimal is a zero") << QByteArray("colspan=0x2 rowspan=0x2") << 1 << 0;
        QTest::newRow("no digits") << QByteArray("colspan=abc rowspan=''") << 1 << 1;
        QTest::newRow("column span 0 is 1, row span 0 stays") << QByteArray("colspan=0 rowspan=0") << 1 << 0;
        QTest::newRow("minus zero is zero") << QByteArray("colspan=-0 rowspan=-0") << 1 << 0;
        // Negative values fall back to the defaults 1 and 1.
        QTest::newRow("negative") << QByteArray("colspan=-2 rowspan=-1") << 1 << 1;
        QTest::newRow("at the limits") << QByteArray("colspan=1000 rowspan=65534") << 1000 << 65534;
        // Larger values are clamped, column spans to 1000 and row spans to 65534.
        QTest::newRow("past the limits") << QByteArray("colspan=1001 rowspan=65535") << 1000 << 65534;
        // Digit runs that overflow any integer clamp to the same limits.
        QTest::newRow("past any integer")
            << QByteArray("colspan=99999999999999999999 rowspan=99999999999999999999") << 1000 << 65534;
        QTest::newRow("upper-case names") << QByteArray("COLSPAN=4 RowSpan=5") << 4 << 5;
    }

    void cellSpans()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(int, columns);
        QFETCH(int, rows);
        // Cell b always has index 1 within the one row, between cells a and c.
        const QByteArray html = "<table><tr><td>a</td><td " + attributes + ">b</td><td>c</td></tr></table>";
        const TableSet tables = extractTables(view(html));
        // Passes the half-open cell range 0 to 3, which covers all three cells. Only cells whose
        // spans are not 1 by 1 come back.
        const std::span<const TableSet::CellSpan> spans = tables.spansOf({0, 3});
        if (columns == 1 && rows == 1) {
            QCOMPARE(spans.size(), 0u); // plain cells take no room
            return;
        }
        QCOMPARE(spans.size(), 1u);
        // Index 1 is cell b, the middle one.
        QCOMPARE(spans[0].cell, 1u);
        QCOMPARE(int(spans[0].columns), columns);
        QCOMPARE(int(spans[0].rows), rows);
    }

    // What a listing shows of each table: "parent depth #id .class [caption]" with "-" for no
    // enclosing table, and the cells with a "*" before each header cell.
    void tableFacts_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QStringList>("facts");
        QTest::addColumn<QStringList>("cells");

        // A table with no parent, id, class or caption gives "- 0 # . []".
        QTest::newRow("a plain table")
            << QByteArray("<table><tr><td>a</table>") << QStringList{"- 0 # . []"} << QStringList{"a"};
        QTest::newRow("header cells among data cells")
            << QByteArray("<table><tr><th>h1<th>h2<tr><th>r<td>d</table>") << QStringList{"- 0 # . []"}
            << QStringList{"*h1|*h2 / *r|d"};
        // The class attribute stays as written, double space included, while the caption is
        // rendered: trimmed, with inner white space, line feed included, collapsed to single
        // spaces.
        QTest::newRow("id, class and caption rendered")
            << QByteArray("<table id=prices class='wikitable  sortable'><caption> Prices <b>in</b>\n"
                          "2024 </caption><tr><td>1</table>")
            << QStringList{"- 0 #prices .wikitable  sortable [Prices in 2024]"} << QStringList{"1"};
        // br gives one line feed and the p block an empty line before c, while the display:none
        // text is dropped. A table with no rows lists one empty string.
        QTest::newRow("a caption's lines and hidden parts")
            << QByteArray("<table><caption>a<br>b<span style=display:none>x</span><p>c</caption></table>")
            << QStringList{"- 0 # . [a\nb\n\nc]"} << QStringList{""};
        QTest::newRow("a caption not rendered is its raw text")
            << QByteArray("<table><caption style=display:none> a  <b>b</b></caption><tr><td>x</table>")
            << QStringList{"- 0 # . [ a  b]"} << QStringList{"x"};
        // The second caption is ignored in the facts.
        QTest::newRow("only the first caption counts")
            << QByteArray("<table><caption>one</caption><caption>two</caption><tr><td>x</table>")
            << QStringList{"- 0 # . [one]"} << QStringList{"x"};
        // deep sits in inner (table 1, depth 1), which sits in outer (table 0). sibling has outer
        // as its parent, and after is top level again.
        QTest::newRow("nested tables and their enclosing ones")
            << QByteArray(
                   "<table id=outer><tr><th>o<table class=inner><tr><td>i1<table id=deep><tr><td>d</table>"
                   "</table><td><table id=sibling><tr><td>s</table></table><table id=after><tr><td>z</table>")
            << QStringList{"- 0 #outer . []", "0 1 # .inner []", "1 2 #deep . []", "0 1 #sibling . []",
                           "- 0 #after . []"}
            << QStringList{"*o\ni1\nd|s", "i1\nd", "d", "s", "z"};
        // A table inside a caption counts as nested in that table, and its text appears in the
        // caption. The outer table's own cells hold only "y".
        QTest::newRow("a table in a caption is inside its table")
            << QByteArray("<table><caption>c<table id=in><tr><td>x</table></caption><tr><td>y</table>")
            << QStringList{"- 0 # . [c\nx]", "0 1 #in . []"} << QStringList{"y", "x"};
        // The caption's nested table owns the th, so the outer table's cell "y" carries no "*".
        QTest::newRow("a caption's cells are not the table's header cells")
            << QByteArray("<table><caption><table><tr><th>in</table></caption><tr><td>y</table>")
            << QStringList{"- 0 # . [in]", "0 1 # . []"} << QStringList{"y", "*in"};
        // Hidden tables are still listed with their caption and header cells.
        QTest::newRow("tables that are not rendered are still listed")
            << QByteArray("<div hidden><table id=h><caption>cap</caption><tr><th>a</table></div>")
            << QStringList{"- 0 #h . [cap]"} << QStringList{"*a"};
        QTest::newRow("a template's tables are not the document's")
            << QByteArray("<template><table id=t></table></template><table id=d><tr><td>x</table>")
            << QStringList{"- 0 #d . []"} << QStringList{"x"};
    }

    void tableFacts()
    {
        QFETCH(QByteArray, html);
        QFETCH(QStringList, facts);
        QFETCH(QStringList, cells);
        const TableSet tables = extractTables(view(html));
        // Asks the TableSet to confirm that its arrays agree with each other before any accessor
        // is read.
        QVERIFY(tables.arrays().isConsistent());
        QStringList foundFacts;
        QStringList foundCells;
        // Converts the id, class and caption bytes to QString for formatting.
        const auto text = [](std::string_view bytes) {
            return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        };
        for (std::size_t table = 0; table < tables.tableCount(); ++table) {
            const std::optional<std::size_t> parent = tables.parentOf(table);
            // Builds the "parent depth #id .class [caption]" line from the accessors, with "-"
            // when parentOf gives no value.
            foundFacts << QStringLiteral("%1 %2 #%3 .%4 [%5]")
                              .arg(parent ? QString::number(*parent) : QStringLiteral("-"))
                              .arg(tables.depthOf(table))
                              .arg(text(tables.idOf(table)), text(tables.classOf(table)),
                                   text(tables.captionOf(table)));
            QStringList rows;
            for (std::uint64_t row = tables.rowsOf(table).begin; row < tables.rowsOf(table).end; ++row) {
                QStringList rowCells;
                for (std::uint64_t cell = tables.cellsOf(row).begin; cell < tables.cellsOf(row).end; ++cell)
                    rowCells << (tables.isHeaderCell(cell) ? QStringLiteral("*") : QString()) +
                                    cellText(tables, cell);
                rows << rowCells.join(u'|');
            }
            foundCells << rows.join(QStringLiteral(" / "));
        }
        QCOMPARE(foundFacts, facts);
        QCOMPARE(foundCells, cells);
    }

    // Selectors pick the tables the browser's `querySelectorAll` picks on a page of nested tables
    // (tests/data/selectors: the browser's answers, and how they were made); those it refuses are
    // refused.
    void selectors_data()
    {
        // expected is either a string, meaning the selector must be refused, or an array of table
        // numbers counted from 1.
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QJsonValue>("expected");
        const QJsonObject answers =
            QJsonDocument::fromJson(
                test::readAll(QStringLiteral(ORVELLO_TEST_DATA_DIR "/selectors/nested.json")))
                .object();
        QVERIFY(!answers.isEmpty());
        // Each key is a selector, and an empty key is given the row name "(empty)" so the row
        // still has a readable name.
        for (auto answer = answers.begin(); answer != answers.end(); ++answer)
            QTest::addRow("%s", qPrintable(answer.key().isEmpty() ? QStringLiteral("(empty)") : answer.key()))
                << answer.key() << QJsonValue(answer.value());
    }

    void selectors()
    {
        QFETCH(QString, selector);
        QFETCH(QJsonValue, expected);
        std::string whyNot;
        // parse returns null when it refuses a selector and writes the reason into whyNot.
        const std::unique_ptr<CssSelector> parsed = CssSelector::parse(selector.toStdString(), &whyNot);
        if (expected.isString()) {
            QVERIFY(!parsed);
            QCOMPARE(whyNot, std::string("is not a valid CSS selector"));
            return;
        }
        // The engine cannot match these: they are refused rather than answered wrongly.
        if (selector.contains(QLatin1String(":lang(")) || selector.contains(QLatin1String(":dir("))) {
            QVERIFY(!parsed);
            QVERIFY2(whyNot.starts_with("uses :lang()"), whyNot.c_str());
            return;
        }
        QVERIFY(parsed);
        const QByteArray page = test::readAll(QStringLiteral(ORVELLO_TEST_DATA_DIR "/selectors/nested.html"));
        // The parsed selector goes into extraction, which records for each table whether it
        // matches; isSelected reads that record.
        const TableSet tables = extractTables(view(page), parsed.get());
        QJsonArray found;
        for (std::size_t table = 0; table < tables.tableCount(); ++table) {
            if (tables.isSelected(table))
                found << int(table + 1);
        }
        QCOMPARE(found, expected.toArray());
    }

    // Row groups are the rows sharing a parent, in `table.rows` order; given as the rows (of the
    // table's, counted from 0) that begin a group after the first.
    void rowGroups_data()
    {
        // Each row gives markup and the offsets, within table 0's rows, where a new row group
        // begins.
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QList<int>>("groupStarts");

        QTest::newRow("one body") << QByteArray("<table><tr><td>a<tr><td>b</table>") << QList<int>{};
        // Rows come in the order h, b1, b2, f, so groups begin at 1 with the body and at 3 with
        // the foot.
        QTest::newRow("head, body and foot in any source order")
            << QByteArray("<table><tfoot><tr><td>f</tfoot><tbody><tr><td>b1<tr><td>b2</tbody>"
                          "<thead><tr><td>h</thead></table>")
            << QList<int>{1, 3};
        // h1, h2, b1, b2, b3: each head is its own group, and the second body begins at 3.
        QTest::newRow("two bodies and two heads")
            << QByteArray("<table><thead><tr><td>h1</thead><thead><tr><td>h2</thead>"
                          "<tbody><tr><td>b1</tbody><tbody><tr><td>b2<tr><td>b3</tbody></table>")
            << QList<int>{1, 2, 3};
        // Only table 0's rows count: its two rows share one group, and the nested table's bodies
        // do not split them.
        QTest::newRow("rows of a nested table are its own")
            << QByteArray("<table><tr><td><table><tbody><tr><td>x</tbody><tbody><tr><td>y</tbody></table>"
                          "<tr><td>b</table>")
            << QList<int>{};
        // The empty tbody owns no rows, so b begins the second group at offset 1.
        QTest::newRow("a body without rows begins no group")
            << QByteArray("<table><tbody><tr><td>a</tbody><tbody></tbody><tbody><tr><td>b</tbody></table>")
            << QList<int>{1};
    }

    void rowGroups()
    {
        QFETCH(QByteArray, html);
        QFETCH(QList<int>, groupStarts);
        const TableSet tables = extractTables(view(html));
        const TableSet::Range rows = tables.rowsOf(0);
        QList<int> found;
        // groupStartsOf gives absolute row indices, and subtracting rows.begin makes them offsets
        // within the table.
        for (const std::uint64_t row : tables.groupStartsOf(rows))
            found << int(row - rows.begin);
        QCOMPARE(found, groupStarts);
    }

    // The UTF-8 files of the shared corpus against the CSV files a browser's DOM gives.
    void corpus_data()
    {
        QTest::addColumn<QString>("path");

        const QString shared = test::sharedDir();
        if (shared.isEmpty())
            QSKIP("the shared corpus (../shared) is not here");
        // These pages, by their names, declare or use another encoding and are left out; the rest
        // are tested.
        const QStringList otherCharsets = {"windows-1252-meta-charset", "meta-http-equiv-content-type",
                                           "no-charset-non-utf8-bytes", "utf16le-bom"};
        const QDir corpus(shared + "/corpus");
        // Only .html files are listed, sorted by name, so the test rows come in a stable order.
        for (const QFileInfo& file : corpus.entryInfoList({"*.html"}, QDir::Files, QDir::Name)) {
            if (!otherCharsets.contains(file.completeBaseName()))
                QTest::newRow(qPrintable(file.completeBaseName())) << file.absoluteFilePath();
        }
    }

    void corpus()
    {
        QFETCH(QString, path);
        const QFileInfo file(path);
        const TableSet tables = extractTables(view(test::readAll(path)));
        std::map<QString, QByteArray> ours;
        // A table whose CSV is empty gets no entry, so it needs no expected file.
        for (std::size_t table = 0; table < tables.tableCount(); ++table) {
            const QByteArray text = csvText(tables, table);
            if (!text.isEmpty())
                ours[QStringLiteral("%1_%2.csv").arg(file.completeBaseName()).arg(table + 1)] = text;
        }
        std::map<QString, QByteArray> browsers;
        const QDir expected(file.absolutePath() + "/expected");
        // Collects every expected CSV that starts with this page's base name.
        for (const QString& name : expected.entryList({file.completeBaseName() + "_*.csv"}, QDir::Files))
            browsers[name] = test::readAll(expected.filePath(name));
        // Comparing whole maps checks file names and contents together, so an extra table or a
        // table not found fails just as a wrong cell does.
        QCOMPARE(ours, browsers);
    }
};

// Creates a QCoreApplication instead of a GUI application, because the tests use no widgets.
QTEST_GUILESS_MAIN(HtmlTablesTest)
#include "tst_htmltables.moc"
