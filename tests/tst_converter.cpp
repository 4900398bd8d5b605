/*
 * Checks the converter that turns each table of a loaded document into its own CSV file named
 * after a base path plus "_N.csv". It drives the converter through a fixture that joins a fake
 * document loader, a counting event pump and a recording reporter to a temporary output folder.
 * Data-driven tests pin the exact bytes written for delimiters, quoting, line ends, formula
 * guarding, merged cells and encodings. Other tests check the returned summary, how load and write
 * failures are reported, that reports arrive in table order on the calling thread, and what stays
 * on disk after closing or a short write. Each test builds its own fixture, so tests share no
 * state.
 */
#include "converter.h"
#include "eventpump.h"
#include "fakedocuments.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <clocale>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvello;
using test::FakeTable;

using CsvFiles = QMap<QString, QByteArray>; // file name -> content

namespace {

// The location that every report raised by the converter for a failed load or write is expected to
// carry. Tests compare it whole.
const QString EngineLocation = QStringLiteral("in Kestrin2021/08/31.modCSV.ConvertKestrin ");

// The CSV files in a folder and their bytes.
CsvFiles csvFilesIn(const QString& folder)
{
    // Keyed by file name only. The map's ordering makes comparisons independent of directory
    // listing order.
    CsvFiles files;
    // Takes every regular file, hidden ones included, not just *.csv. A leftover temporary or
    // stray file next to the outputs therefore makes a comparison fail.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, test::readAll(folder + QLatin1Char('/') + name));
    return files;
}

// Records error reports with the thread each came on.
class ThreadNotingReporter : public ErrorReporter
{
public:
    // Ignores the location and keeps "line description" as one string, e.g. "110 Path not found",
    // so a test can compare all reports with one list.
    void report(const QString&, int line, const QString& description) override
    {
        reports << QStringLiteral("%1 %2").arg(line).arg(description);
        // Kept beside each report so a test can check that reports arrive on the caller's thread
        // rather than the writing thread.
        threads << QThread::currentThread();
    }
    QStringList reports;
    QList<QThread*> threads;
};

// The user closes the window at the event loop's first turn.
class ClosingAtOnce : public EventPump
{
public:
    // Throws on the first turn of the event loop. waitForEvents does nothing, so the converter
    // never blocks here.
    void processPendingEvents() override { throw ProgramClosing(); }
    void waitForEvents() override {}
};

} // namespace

// One engine with a fake document source, writing into a temporary folder.
class EngineFixture
{
public:
    // Members are initialized in declaration order: folder, events, documents, reporter,
    // converter. The loader therefore receives an already built pump, and the converter receives
    // built collaborators. Reordering the fields would hand out references to objects not yet
    // constructed.
    EngineFixture() : documents(events), converter(documents, reporter, events) {}

    // Path without an extension. The converter appends "_N.csv", so table 3 lands at
    // <folder>/report_3.csv.
    QString base() const { return folder.path() + QStringLiteral("/report"); }
    // Serves only as the key under which the fake loader finds its tables. No file is created at
    // this path.
    QString input() const { return folder.path() + QStringLiteral("/report.htm"); }
    ConversionSummary convert(const std::vector<FakeTable>& tables,
                              const QString& delimiter = QStringLiteral(","),
                              const OutputOptions& options = {})
    {
        // Wraps the plain cell lists into a TableSet and passes the rest on unchanged.
        return convert(test::tableSetOf(tables), delimiter, options);
    }
    ConversionSummary convert(const TableSet& tables, const QString& delimiter, const OutputOptions& options)
    {
        // Registers the tables under the input path right before converting, so one fixture can
        // convert more than once, as formulaGuard does.
        documents.files.insert(input(), {tables});
        return converter.ConvertKestrin(input(), base(), delimiter, options);
    }

    // Removed with its contents when the fixture is destroyed, so each test starts from an empty
    // folder.
    QTemporaryDir folder;
    test::CountingEventPump events;
    test::FakeDocumentLoader documents;
    test::RecordingReporter reporter;
    Converter converter;
};

// QTest runs each private slot as a test. A slot named X_data supplies the rows that X then runs
// once per row.
class ConverterTest : public QObject
{
    Q_OBJECT

private slots:
    // Falls back to the plain C locale when no UTF-8 C locale is installed.
    void initTestCase()
    {
        // Output in the test's locale must be byte-predictable: UTF-8.
        if (!std::setlocale(LC_ALL, "C.UTF-8"))
            std::setlocale(LC_ALL, "C");
    }

    void tablesBecomeFiles_data()
    {
        QTest::addColumn<std::vector<FakeTable>>("tables");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<CsvFiles>("expected");

        // With no tables, no file is created at all.
        QTest::newRow("no tables") << std::vector<FakeTable>{} << "," << CsvFiles{};
        QTest::newRow("rows joined, CR LF after each") << std::vector<FakeTable>{{{"a", "b", "c"}, {"d"}}}
                                                       << ";" << CsvFiles{{"report_1.csv", "a;b;c\r\nd\r\n"}};
        // Tables without text write no file, but every table keeps its number. Of five tables,
        // only 1, 3 and 5 produce files; table 4 has rows with no cells.
        QTest::newRow("empty tables keep their numbers")
            << std::vector<FakeTable>{{{"a"}}, {}, {{"c"}}, {{}, {}}, {{"e", "f"}}} << ","
            << CsvFiles{{"report_1.csv", "a\r\n"}, {"report_3.csv", "c\r\n"}, {"report_5.csv", "e,f\r\n"}};
        // Twelve tables yield report_1.csv to report_12.csv. This checks that the number is
        // written whole in decimal, for example "10" and "11".
        QTest::newRow("numbers past nine") << std::vector<FakeTable>(12, FakeTable{{"x"}}) << "," << [] {
            CsvFiles files;
            for (int table = 1; table <= 12; ++table)
                files.insert(QStringLiteral("report_%1.csv").arg(table), "x\r\n");
            return files;
        }();
        // The delimiter goes between cells exactly as given, blanks included.
        QTest::newRow("delimiter of several characters removed whole")
            << std::vector<FakeTable>{{{"a", "b"}, {"c"}}}
            << " :: " << CsvFiles{{"report_1.csv", "a :: b\r\nc\r\n"}};
        // The expected bytes are the UTF-8 form of the two delimiter characters, placed between
        // "a" and "b".
        QTest::newRow("delimiter outside ASCII removed whole")
            << std::vector<FakeTable>{{{"a", "b"}}} << QStringLiteral("\u2192\u00e9")
            << CsvFiles{{"report_1.csv", "a\xe2\x86\x92\xc3\xa9"
                                         "b\r\n"}};
        QTest::newRow("empty delimiter runs cells together")
            << std::vector<FakeTable>{{{"a", "b"}, {"c", "d"}}} << ""
            << CsvFiles{{"report_1.csv", "ab\r\ncd\r\n"}};
        // With an empty delimiter, the first table has no text at all and writes no file, so the
        // only file is report_2.csv.
        QTest::newRow("empty cells and empty delimiter give no file")
            << std::vector<FakeTable>{{{"", ""}, {""}}, {{"z"}}} << "" << CsvFiles{{"report_2.csv", "z\r\n"}};
        // A non-empty delimiter gives rows of empty cells some text, so both files exist. Three
        // empty cells give ",,", and a single empty cell gives a bare line end.
        QTest::newRow("empty cells keep their delimiters")
            << std::vector<FakeTable>{{{"", "", ""}}, {{""}, {"", ""}}} << ","
            << CsvFiles{{"report_1.csv", ",,\r\n"}, {"report_2.csv", "\r\n,\r\n"}};
        // Once text has been written, an empty row with an empty delimiter still adds its line
        // end. Compare the previous row of data, where nothing precedes it.
        QTest::newRow("empty row after text, empty delimiter")
            << std::vector<FakeTable>{{{"a"}, {""}, {"b"}}} << ""
            << CsvFiles{{"report_1.csv", "a\r\n\r\nb\r\n"}};
        // 1200 * 1024 = 1,228,800 bytes in a single cell, so the file must come out right across
        // several written pieces.
        const std::string big(1200 * 1024, 'x'); // more than the engine writes in one piece
        QTest::newRow("table larger than one written piece")
            << std::vector<FakeTable>{{{big}, {""}, {"y"}}} << ""
            << CsvFiles{{"report_1.csv", QByteArray::fromStdString(big + "\r\n\r\ny\r\n")}};
        // A row with no cells adds no line end, wherever it stands in the table.
        QTest::newRow("rows without cells add nothing")
            << std::vector<FakeTable>{{{}, {}, {"a"}, {}, {"b"}, {}}} << ","
            << CsvFiles{{"report_1.csv", "a\r\nb\r\n"}};
        // Under the default options, cell text is copied byte for byte. An embedded delimiter,
        // quotes, CR LF or tabs are neither quoted nor escaped.
        QTest::newRow("cell text unchanged: delimiter, quotes, line breaks, blanks")
            << std::vector<FakeTable>{{{" a,\"b\"\r\nc ", "\td\n"}}} << ","
            << CsvFiles{{"report_1.csv", " a,\"b\"\r\nc ,\td\n\r\n"}};
    }

    void tablesBecomeFiles()
    {
        QFETCH(std::vector<FakeTable>, tables);
        QFETCH(QString, delimiter);
        QFETCH(CsvFiles, expected);
        EngineFixture engine;
        engine.convert(tables, delimiter);
        // A good conversion must raise no report at all, not merely write the right files.
        QCOMPARE(engine.reporter.reports.size(), 0);
        CsvFiles written = csvFilesIn(engine.folder.path());
        QCOMPARE(written, expected);
    }

    // Quoting and line ends; which rows and files exist is decided on the plain texts.
    void optionsShapeTheText_data()
    {
        QTest::addColumn<std::vector<FakeTable>>("tables");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("quoting");
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<CsvFiles>("expected");

        const std::vector<FakeTable> awkward{
            {{"Smith, John", "1,234.50", "say \"hi\""}, {"line\nbreak", "cr\r", ""}}};
        // As needed, a field is quoted when it holds the delimiter, a quote, LF or CR, and inner
        // quotes are doubled. The trailing empty field stays bare.
        QTest::newRow("as needed: delimiter, quote, LF, CR")
            << awkward << ","
            << "as-needed"
            << "crlf"
            << CsvFiles{{"report_1.csv", "\"Smith, John\",\"1,234.50\",\"say \"\"hi\"\"\"\r\n"
                                         "\"line\nbreak\",\"cr\r\",\r\n"}};
        // "a:b" shares only part of the delimiter " :: " and stays bare. "x :: y" holds it whole
        // and is quoted.
        QTest::newRow("as needed: only the whole delimiter counts")
            << std::vector<FakeTable>{{{"a:b", "x :: y", "plain"}}} << " :: "
            << "as-needed"
            << "crlf" << CsvFiles{{"report_1.csv", "a:b :: \"x :: y\" :: plain\r\n"}};
        // With no delimiter a comma is plain text, so "a,b" is bare. "\"q" still gets quoted as
        // """q".
        QTest::newRow("as needed, empty delimiter: quotes and line breaks still count")
            << std::vector<FakeTable>{{{"a,b", "\"q"}}} << ""
            << "as-needed"
            << "crlf" << CsvFiles{{"report_1.csv", "a,b\"\"\"q\"\r\n"}};
        // A row whose only field is empty is written as "" so it is not a blank line. Two empty
        // fields already give "," and need no quotes.
        QTest::newRow("as needed: a row of one empty field is written as \"\"")
            << std::vector<FakeTable>{{{"name"}, {""}, {"x"}, {"", ""}}} << ","
            << "as-needed"
            << "lf" << CsvFiles{{"report_1.csv", "name\n\"\"\nx\n,\n"}};
        // Under the never rule, the same one-empty-field row stays an empty line.
        QTest::newRow("never: a row of one empty field stays an empty line")
            << std::vector<FakeTable>{{{"name"}, {""}, {"x"}}} << ","
            << "never"
            << "crlf" << CsvFiles{{"report_1.csv", "name\r\n\r\nx\r\n"}};
        // A leading row of one empty field adds nothing even as needed. The same row after "x" is
        // written as "".
        QTest::newRow("as needed, empty delimiter: a leading empty row still adds nothing")
            << std::vector<FakeTable>{{{""}, {"x"}, {""}}} << ""
            << "as-needed"
            << "crlf" << CsvFiles{{"report_1.csv", "x\r\n\"\"\r\n"}};
        // Always quotes every field, empty ones too, and doubles the lone quote to """". A row
        // with no cells still adds nothing.
        QTest::newRow("always: every field, empty ones too")
            << std::vector<FakeTable>{{{"a", ""}, {}, {"\""}}} << ";"
            << "always"
            << "crlf" << CsvFiles{{"report_1.csv", "\"a\";\"\"\r\n\"\"\"\"\r\n"}};
        // The first table's rows of empty cells write no file even under always. In the second
        // table, the leading empty row is skipped and the trailing one becomes "".
        QTest::newRow("always, empty delimiter: rows of empty cells still add nothing at first")
            << std::vector<FakeTable>{{{"", ""}, {""}}, {{""}, {"x"}, {""}}} << ""
            << "always"
            << "crlf" << CsvFiles{{"report_2.csv", "\"x\"\r\n\"\"\r\n"}};
        // LF replaces CR LF after each row. The row with no cells still adds no line.
        QTest::newRow("LF line ends") << std::vector<FakeTable>{{{"a", "b"}, {}, {"c"}}} << ","
                                      << "never"
                                      << "lf" << CsvFiles{{"report_1.csv", "a,b\nc\n"}};
        // Always with LF: the empty third field becomes "". The CR and LF inside quoted fields
        // stay as they are.
        QTest::newRow("LF line ends, quoted")
            << awkward << ","
            << "always"
            << "lf"
            << CsvFiles{{"report_1.csv", "\"Smith, John\",\"1,234.50\",\"say \"\"hi\"\"\"\n"
                                         "\"line\nbreak\",\"cr\r\",\"\"\n"}};
    }

    void optionsShapeTheText()
    {
        QFETCH(std::vector<FakeTable>, tables);
        QFETCH(QString, delimiter);
        QFETCH(QString, quoting);
        QFETCH(QString, lineEnd);
        QFETCH(CsvFiles, expected);
        OutputOptions options;
        // The names from the data rows are turned into the option values before converting.
        options.quoting = *quotingNamed(quoting);
        options.lineEnd = *lineEndNamed(lineEnd);
        EngineFixture engine;
        engine.convert(tables, delimiter, options);
        QCOMPARE(engine.reporter.reports.size(), 0);
        QCOMPARE(csvFilesIn(engine.folder.path()), expected);
    }

    // A leading ' keeps a spreadsheet from running a field as a formula; numbers stay numbers.
    void formulaGuard_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("written");

        // A field starting with = gets a leading '.
        QTest::newRow("formula") << QByteArray("=1+1") << QByteArray("'=1+1");
        // A leading + that does not start a number is guarded, even when the field looks like a
        // phone number.
        QTest::newRow("a phone number") << QByteArray("+33 6 12") << QByteArray("'+33 6 12");
        // A signed number passes unguarded. It may have digits grouped by three with commas, one
        // point, an exponent and one trailing percent sign.
        QTest::newRow("negative number") << QByteArray("-5") << QByteArray("-5");
        QTest::newRow("number with a sign and a fraction") << QByteArray("+3.2") << QByteArray("+3.2");
        QTest::newRow("number with thousands") << QByteArray("-1,234.50") << QByteArray("-1,234.50");
        QTest::newRow("a fraction alone") << QByteArray("-.5") << QByteArray("-.5");
        // A group of four digits after a comma breaks the number, so the field is guarded.
        QTest::newRow("badly grouped thousands") << QByteArray("-1,2345") << QByteArray("'-1,2345");
        QTest::newRow("exponent") << QByteArray("-1.5e3") << QByteArray("-1.5e3");
        QTest::newRow("exponent with a sign") << QByteArray("+2E-4") << QByteArray("+2E-4");
        QTest::newRow("exponent after thousands") << QByteArray("-1,234e2") << QByteArray("-1,234e2");
        // An exponent needs at least one digit after the e and its optional sign, and a mantissa
        // before it.
        QTest::newRow("exponent without digits") << QByteArray("-1e") << QByteArray("'-1e");
        QTest::newRow("exponent's sign without digits") << QByteArray("+2e-") << QByteArray("'+2e-");
        QTest::newRow("exponent without a mantissa") << QByteArray("-e5") << QByteArray("'-e5");
        QTest::newRow("percent") << QByteArray("-5%") << QByteArray("-5%");
        QTest::newRow("percent after a fraction") << QByteArray("+0.25%") << QByteArray("+0.25%");
        // Only one percent sign is allowed, and only after digits.
        QTest::newRow("two percent signs") << QByteArray("-5%%") << QByteArray("'-5%%");
        QTest::newRow("percent alone") << QByteArray("-%") << QByteArray("'-%");
        // A point may end the digits, but a point with no digit at all is guarded.
        QTest::newRow("a point after the digits") << QByteArray("-5.") << QByteArray("-5.");
        QTest::newRow("a point alone") << QByteArray("-.") << QByteArray("'-.");
        QTest::newRow("two points") << QByteArray("-1.2.3") << QByteArray("'-1.2.3");
        // A second sign, an inner blank or any text after the number makes the whole field
        // guarded.
        QTest::newRow("two signs") << QByteArray("--5") << QByteArray("'--5");
        QTest::newRow("a blank inside") << QByteArray("- 5") << QByteArray("'- 5");
        QTest::newRow("a formula after a number") << QByteArray("+1+cmd") << QByteArray("'+1+cmd");
        QTest::newRow("a sign alone") << QByteArray("-") << QByteArray("'-");
        // A leading @, =, tab or CR is guarded whatever follows.
        QTest::newRow("at sign") << QByteArray("@SUM(A1)") << QByteArray("'@SUM(A1)");
        QTest::newRow("equals sign alone") << QByteArray("=") << QByteArray("'=");
        QTest::newRow("a tab first") << QByteArray("\tx") << QByteArray("'\tx");
        QTest::newRow("a CR first") << QByteArray("\rx") << QByteArray("'\rx");
        // An = that is not the first character needs no guard.
        QTest::newRow("text") << QByteArray("text = 1") << QByteArray("text = 1");
        // An empty field stays empty and gets no '.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void formulaGuard()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, written);
        OutputOptions options;
        options.guardFormulas = true;
        EngineFixture engine;
        // The guarded field sits after "a;" so the comparison shows it in a second column.
        engine.convert({{{"a", field.toStdString()}}}, QStringLiteral(";"), options);
        QCOMPARE(test::readAll(engine.base() + QStringLiteral("_1.csv")), "a;" + written + "\r\n");
        // Quoting applies to the guarded field.
        options.quoting = Quoting::Always;
        // Converting again on the same fixture overwrites report_1.csv with the quoted version.
        engine.convert({{{"a", field.toStdString()}}}, QStringLiteral(";"), options);
        // The ' goes inside the quotes, so quoting wraps the already guarded text.
        QCOMPARE(test::readAll(engine.base() + QStringLiteral("_1.csv")), "\"a\";\"" + written + "\"\r\n");
    }

    // A grid row bigger than one written piece goes out in pieces; a file holds it whole.
    void gridRowBiggerThanAPiece()
    {
        TableSet tables;
        tables.beginTable();
        tables.beginRow();
        const std::string text(2048, 'w');
        // One cell spanning MaxColumnSpan columns and two rows. With Repeat, its 2048-byte text is
        // written in every spanned column of both rows, making each row far longer than the text
        // alone.
        tables.addCell(text, MaxColumnSpan, 2);
        tables.addCell("end");
        // The second row's first cell lands after the columns still covered by the span from the
        // row above.
        tables.beginRow();
        tables.addCell("x,y");
        OutputOptions options;
        options.mergedCells = MergedCells::Repeat;
        options.quoting = Quoting::AsNeeded;
        EngineFixture engine;
        engine.convert(tables, QStringLiteral(","), options);
        QCOMPARE(engine.reporter.reports.size(), 0);
        std::string expected;
        // Builds each row as MaxColumnSpan copies of the text, each followed by a comma, then the
        // row's own last field. "x,y" is quoted as needed.
        for (int row = 0; row < 2; ++row) {
            for (std::uint32_t column = 0; column < MaxColumnSpan; ++column)
                expected += text + ",";
            expected += row == 0 ? "end\r\n" : "\"x,y\"\r\n";
        }
        QCOMPARE(test::readAll(engine.base() + QStringLiteral("_1.csv")), test::bytesOf(expected));
    }

    // What converting a file came to: tables, files written, characters that became "?".
    void summary()
    {
        EngineFixture engine;
        OutputOptions options;
        // In ISO-8859-1, é has a byte (0xE9) but the other characters used here do not.
        options.encoding = QStringLiteral("ISO-8859-1");
        const ConversionSummary summary = engine.convert(
            {{{"caf\u00e9 \u20ac"}}, {}, {{"\U0001F642 \u65e5\u672c"}}}, QStringLiteral(","), options);
        // The empty middle table counts as found, even though it writes no file.
        QCOMPARE(summary.tablesFound, 3u);
        QCOMPARE(summary.filesWritten, (QStringList{engine.base() + QStringLiteral("_1.csv"),
                                                    engine.base() + QStringLiteral("_3.csv")}));
        // Four replacements: the euro sign, the emoji counted once though it spans two UTF-16
        // units, and the two CJK characters.
        QCOMPARE(summary.charactersReplaced, 4u);
        QCOMPARE(test::readAll(engine.base() + QStringLiteral("_1.csv")), QByteArray("caf\xe9 ?\r\n"));
        QCOMPARE(test::readAll(engine.base() + QStringLiteral("_3.csv")), QByteArray("? ??\r\n"));
    }

    void unknownEncodingFailsEachWrite()
    {
        EngineFixture engine;
        OutputOptions options;
        options.encoding = QStringLiteral("no-such-charset");
        // Both tables fail on encoding, so each write raises its own report.
        const ConversionSummary summary = engine.convert({{{"a"}}, {{"b"}}}, QStringLiteral(","), options);
        QCOMPARE(summary.filesWritten, QStringList());
        QCOMPARE(engine.reporter.reports.size(), 2);
        QCOMPARE(engine.reporter.reports[0].line, 110);
        // A failed write leaves no file behind, not even an empty one.
        QCOMPARE(csvFilesIn(engine.folder.path()), CsvFiles{});
    }

    void waitsWhileTheDocumentLoads()
    {
        EngineFixture engine;
        // A loader entry that finishes after a delay and with no error. The five waits on the
        // event pump checked below match its value 5.
        engine.documents.files.insert(engine.input(), {test::tableSetOf({{{"a"}}}), 5, std::nullopt});
        engine.converter.ConvertKestrin(engine.input(), engine.base(), QStringLiteral(","));
        QCOMPARE(engine.events.waits, 5);
        // The fake records whether tables were requested before loading finished. The converter
        // must wait instead.
        QVERIFY(!engine.documents.tablesReadWhileLoading);
        QCOMPARE(test::readAll(engine.base() + QStringLiteral("_1.csv")), QByteArray("a\r\n"));
    }

    void failedLoadIsReportedAndWritesNothing_data()
    {
        QTest::addColumn<bool>("requestFails");
        QTest::addColumn<QString>("description");
        QTest::newRow("request fails") << true << "File not found";
        QTest::newRow("accepted load fails later") << false << "Out of memory";
    }

    void failedLoadIsReportedAndWritesNothing()
    {
        QFETCH(bool, requestFails);
        QFETCH(QString, description);
        EngineFixture engine;
        // When the request is to fail, nothing is registered for the input path, and the loader
        // rejects the request itself.
        if (!requestFails)
            engine.documents.files.insert(
                engine.input(), {test::tableSetOf({{{"a"}}}), 2, RuntimeError::withNumber(OutOfMemory)});
        engine.converter.ConvertKestrin(engine.input(), engine.base(), QStringLiteral(","));
        QCOMPARE(engine.reporter.reports.size(), 1);
        // A load failure carries the same location as write failures but its own line number.
        QCOMPARE(engine.reporter.reports[0].location, EngineLocation);
        QCOMPARE(engine.reporter.reports[0].line, 102);
        QCOMPARE(engine.reporter.reports[0].description, description);
        QCOMPARE(csvFilesIn(engine.folder.path()), CsvFiles{});
    }

    void convertingAgainOverwritesAndLeavesOtherFiles()
    {
        EngineFixture engine;
        // The longer old text checks that the new file is truncated, not written over its start.
        test::writeFile(engine.base() + QStringLiteral("_1.csv"), "an older and much longer text\r\n");
        test::writeFile(engine.base() + QStringLiteral("_2.csv"), "from a table that is now empty\r\n");
        // Table 2 is empty, so its old file is neither written nor removed.
        engine.convert({{{"new"}}, {}});
        QCOMPARE(engine.reporter.reports.size(), 0);
        QCOMPARE(
            csvFilesIn(engine.folder.path()),
            (CsvFiles{{"report_1.csv", "new\r\n"}, {"report_2.csv", "from a table that is now empty\r\n"}}));
    }

    // A failed write is reported with the write statement's number, and the next table is still written.
    void failedWriteIsReportedAndTheNextTableWritten()
    {
        EngineFixture engine;
        // A directory with the first file's name makes that file impossible to open for writing.
        QVERIFY(QDir(engine.folder.path()).mkdir(QStringLiteral("report_1.csv")));
        engine.convert({{{"a"}}, {{"b"}}});
        QCOMPARE(engine.reporter.reports.size(), 1);
        QCOMPARE(engine.reporter.reports[0].location, EngineLocation);
        QCOMPARE(engine.reporter.reports[0].line, 110);
        QCOMPARE(engine.reporter.reports[0].description, QStringLiteral("Path/File access error"));
        // The failure of table 1 does not stop table 2.
        QCOMPARE(test::readAll(engine.base() + QStringLiteral("_2.csv")), QByteArray("b\r\n"));
    }

    void replacedFileKeepsItsPermissions()
    {
        EngineFixture engine;
        const QString first = engine.base() + QStringLiteral("_1.csv");
        test::writeFile(first, "old\r\n");
        const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(first, permissions));
        engine.convert({{{"new"}}});
        QCOMPARE(test::readAll(first), QByteArray("new\r\n"));
        // QFile reports ReadUser/WriteUser for the current user in addition to the owner bits. The
        // test owns the file, so those flags are masked out before comparing.
        QCOMPARE(QFile::permissions(first) & ~(QFile::ReadUser | QFile::WriteUser), permissions);
    }

    void readOnlyFileIsNotReplaced()
    {
        // Root can write a read-only file, so the test would not show anything there.
        if (::geteuid() == 0)
            QSKIP("running as root: file permissions are not enforced");
        EngineFixture engine;
        const QString first = engine.base() + QStringLiteral("_1.csv");
        test::writeFile(first, "kept\r\n");
        QVERIFY(QFile::setPermissions(first, QFile::ReadOwner));
        engine.convert({{{"a"}}, {{"b"}}});
        QCOMPARE(engine.reporter.reports.size(), 1);
        QCOMPARE(engine.reporter.reports[0].line, 110);
        QCOMPARE(engine.reporter.reports[0].description, QStringLiteral("Permission denied"));
        // The read-only file keeps its old bytes, and the next table is still written.
        QCOMPARE(test::readAll(first), QByteArray("kept\r\n"));
        QCOMPARE(test::readAll(engine.base() + QStringLiteral("_2.csv")), QByteArray("b\r\n"));
    }

    void missingOutputFolderIsReportedForEveryTable()
    {
        EngineFixture engine;
        const QString base = engine.folder.path() + QStringLiteral("/missing/report");
        // The middle table is empty and attempts no write, so only two reports are expected for
        // three tables.
        engine.documents.files.insert(engine.input(), {test::tableSetOf({{{"a"}}, {}, {{"c"}}})});
        engine.converter.ConvertKestrin(engine.input(), base, QStringLiteral(","));
        QCOMPARE(engine.reporter.reports.size(), 2);
        for (const test::RecordingReporter::Report& report : engine.reporter.reports) {
            QCOMPARE(report.location, EngineLocation);
            QCOMPARE(report.line, 110);
            QCOMPARE(report.description, QStringLiteral("Path not found"));
        }
    }

    // The tables are written on another thread; what that writing reports comes in table order,
    // on the caller's thread (a report may be a message box).
    void writingReportsComeInOrderOnTheCallersThread()
    {
        EngineFixture engine;
        // Table 1 is blocked by a directory. Table 3 is blocked by a link pointing to itself,
        // which cannot be resolved.
        QVERIFY(QDir(engine.folder.path()).mkdir(QStringLiteral("report_1.csv")));
        const QString looping = engine.base() + QStringLiteral("_3.csv");
        QVERIFY(QFile::link(looping, looping));
        ThreadNotingReporter reporter;
        Converter converter(engine.documents, reporter, engine.events);
        engine.documents.files.insert(engine.input(), {test::tableSetOf({{{"a"}}, {{"b"}}, {{"c"}}})});
        const ConversionSummary summary =
            converter.ConvertKestrin(engine.input(), engine.base(), QStringLiteral(","));
        // The two failures are reported in table order, each with its own description.
        QCOMPARE(reporter.reports, (QStringList{"110 Path/File access error", "110 Path not found"}));
        // Every report is delivered on the test's own thread, not on the writing thread.
        QCOMPARE(reporter.threads, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));
        QCOMPARE(summary.filesWritten, QStringList{engine.base() + QStringLiteral("_2.csv")});
        QCOMPARE(test::readAll(engine.base() + QStringLiteral("_2.csv")), QByteArray("b\r\n"));
    }

    // Closing the window while tables are written: the table under way is written whole, the
    // writing stops before the next one, and the closing leaves the converter only once the
    // writing has stopped.
    void closingWhileATableIsWrittenLeavesItWhole()
    {
        EngineFixture engine;
        // Far more than can be written before the event loop's first turn, a few milliseconds in.
        const std::string cell(2 << 20, 'x');
        const std::vector<FakeTable> tables(64, FakeTable{{cell}});
        ClosingAtOnce events;
        Converter converter(engine.documents, engine.reporter, events);
        engine.documents.files.insert(engine.input(), {test::tableSetOf(tables)});

        // The closing signal escapes from the conversion as the exception the pump threw.
        QVERIFY_THROWS_EXCEPTION(
            ProgramClosing, converter.ConvertKestrin(engine.input(), engine.base(), QStringLiteral(",")));
        // Some tables, perhaps none, each whole; not all.
        const CsvFiles written = csvFilesIn(engine.folder.path());
        QVERIFY(written.size() < qsizetype(tables.size()));
        CsvFiles whole;
        // The files present must be consecutive from report_1 and each complete. A gap or a
        // truncated file fails the comparison.
        for (qsizetype table = 1; table <= written.size(); ++table)
            whole.insert(QStringLiteral("report_%1.csv").arg(table), test::bytesOf(cell) + "\r\n");
        QCOMPARE(written, whole);
        // Closing is not an error and raises no report.
        QCOMPARE(engine.reporter.reports.size(), 0);
    }

    // A write cut short (here by the file size limit, as a full disk would) keeps the old file
    // and leaves nothing half-written behind.
    void shortWriteKeepsTheOldFile()
    {
        EngineFixture engine;
        const QString first = engine.base() + QStringLiteral("_1.csv");
        test::writeFile(first, "old\r\n");
        const std::string longCell(64 * 1024, 'x');

        rlimit previous{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending
        // the test process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        // 4096 bytes is well below the 65,536-byte cell plus its line end, so the write is cut
        // short.
        limited.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        engine.convert({{{longCell}}});
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(engine.reporter.reports.size(), 1);
        QCOMPARE(engine.reporter.reports[0].line, 110);
        QCOMPARE(engine.reporter.reports[0].description, QStringLiteral("Disk full"));
        // Only the old file remains, with its old bytes. No partial or temporary file is left
        // beside it.
        QCOMPARE(csvFilesIn(engine.folder.path()), (CsvFiles{{"report_1.csv", "old\r\n"}}));
    }
};

// Runs the tests with a core application and no GUI. The moc output is included because the
// Q_OBJECT class is defined in this source.
QTEST_GUILESS_MAIN(ConverterTest)
#include "tst_converter.moc"
