/*
 * Runs the batch converter over the shared HTML corpus and checks its CSV and JSON output against
 * answers taken from a browser. matchesTheBrowser copies the corpus pages, minus listed
 * exceptions, into a work folder and converts every page into another folder. An external node
 * script then compares the two against the corpus's expected folder, and the exceptions are
 * compared with files checked in here. Other tests compare option variants and a span fixture byte
 * for byte with stored folders, or read --rfc4180 output through Python's csv module and parse
 * --json lines, both against the browser's cells in corpus-cells.json. Tests that need the shared
 * folder, node or python3 skip when these are absent.
 */
#include "pathhelpers.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

using namespace orvello;

namespace {

// Corpus files whose browser answer needs style rules the engine does not evaluate. For these
// the test holds our own answer, checked in under tests/data/corpus-exceptions/.
struct CorpusException
{
    QString input;  // file name in the corpus
    QString reason; // why the browser's answer differs
};
// Empty here, so isException is false for every name and the exception loop at the end of
// matchesTheBrowser runs no iteration. An entry's CSV output is compared with the files of that
// base name under corpus-exceptions.
const std::vector<CorpusException> Exceptions{};

// Linear search by exact, case-sensitive file name without folder, the form QFileInfo::fileName
// gives in matchesTheBrowser.
bool isException(const QString& fileName)
{
    for (const CorpusException& exception : Exceptions) {
        if (exception.input == fileName)
            return true;
    }
    return false;
}

// The CSV files <base>_<n>.csv of one input in a folder, by name, with their bytes.
QMap<QString, QByteArray> csvFilesOf(const QString& folder, const QString& input)
{
    // The glob base_*.csv matches any text after the underscore, and QDir::Files keeps folders out
    // of the result.
    const QString base = StripExtension(input);
    // A QMap keeps names sorted, so two maps compare equal with == exactly when they hold the same
    // names with the same bytes, whatever order entryList returned them in.
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList({base + QStringLiteral("_*.csv")}, QDir::Files))
        files.insert(name, test::readAll(folder + QLatin1Char('/') + name));
    return files;
}

// Every CSV file in a folder, by name, with its bytes.
QMap<QString, QByteArray> allCsvFilesIn(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Only the folder's top level is read; QDir::Files leaves out subfolders, such as the per-mode
    // folders of a fixture.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files))
        files.insert(name, test::readAll(folder + QLatin1Char('/') + name));
    return files;
}

// The first file on which two sets of CSV files differ, with both versions; empty when they
// are the same.
QString firstDifference(const QMap<QString, QByteArray>& ours, const QMap<QString, QByteArray>& expected)
{
    // Names from both sides are joined so that a file present on one side only is found too; a
    // name listed twice does no harm because the first differing name returns.
    QStringList names = ours.keys() + expected.keys();
    // Sorting makes the reported difference the alphabetically first one, so repeated runs report
    // the same file.
    names.sort();
    for (const QString& name : names) {
        if (ours.value(name) != expected.value(name))
            return QStringLiteral("%1\nours:     %2\nexpected: %3")
                .arg(name, QString::fromUtf8(ours.value(name, "<none>").toPercentEncoding(" ,\"")),
                     QString::fromUtf8(expected.value(name, "<none>").toPercentEncoding(" ,\"")));
    }
    // An empty string is the "no difference" signal that callers test with isEmpty.
    return {};
}

// The HTML files of the corpus, by full path.
QStringList corpusInputs(const QString& corpus)
{
    QStringList inputs;
    const QStringList pages{QStringLiteral("*.htm"), QStringLiteral("*.html"), QStringLiteral("*.xhtml")};
    // Top-level pages only, sorted by name so the command gets its inputs in a stable order. An
    // absent corpus folder gives an empty list, which matchesTheBrowser and optionsMatchTheBrowser
    // reject.
    for (const QString& name : QDir(corpus).entryList(pages, QDir::Files, QDir::Name))
        inputs << corpus + QLatin1Char('/') + name;
    return inputs;
}

// Rows of cell texts as an independent reader sees them: Python's csv module, per CSV file of
// `folder`. A row of one empty cell reads as a row without cells there (an empty line).
QMap<QString, QJsonArray> readWithPythonCsv(const QString& python, const QString& folder)
{
    // The script opens every entry of the folder, sorted, as UTF-8 with newline='' so that quoted
    // line breaks stay inside their cells. It prints one JSON object that maps each file name to
    // its list of rows. With -c, sys.argv[1] is the folder passed after the script.
    const QString script = QStringLiteral(
        "import csv, json, os, sys\n"
        "rows = {}\n"
        "for name in sorted(os.listdir(sys.argv[1])):\n"
        "    with open(os.path.join(sys.argv[1], name), newline='', encoding='utf-8') as file:\n"
        "        rows[name] = list(csv.reader(file))\n"
        "json.dump(rows, sys.stdout)\n");
    QProcess reader;
    reader.start(python, {QStringLiteral("-c"), script, folder});
    // waitForFinished(-1) waits without a time limit. A failed start or a non-zero exit logs
    // Python's standard error and returns an empty map, which the caller's !read.isEmpty() check
    // turns into a failure.
    if (!reader.waitForFinished(-1) || reader.exitCode() != 0) {
        qWarning().noquote() << reader.readAllStandardError();
        return {};
    }
    QMap<QString, QJsonArray> files;
    // Output that is not a JSON object gives an empty QJsonObject and so an empty map.
    const QJsonObject read = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    for (auto file = read.begin(); file != read.end(); ++file)
        files.insert(file.key(), file.value().toArray());
    return files;
}

} // namespace

// Our batch command on every corpus file, compared byte for byte with the browser's answers.
class CorpusTest : public QObject
{
    Q_OBJECT

private slots:
    // Needs the shared folder and node, and fails outright if the comparison script is absent. All
    // work happens in a QTemporaryDir, which is removed when the test returns.
    void matchesTheBrowser()
    {
        const QString shared = test::sharedDir();
        if (shared.isEmpty())
            QSKIP("the shared folder with the corpus is absent (set ORVELLO_SHARED_DIR)");
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("node is not installed: the comparison tool cannot run");
        const QString corpus = shared + QStringLiteral("/corpus");
        const QString compareTool = shared + QStringLiteral("/tools/dom-oracle/compare.mjs");
        QVERIFY2(QFile::exists(compareTool), qPrintable(compareTool));

        QTemporaryDir work;
        const QString compared = work.filePath(QStringLiteral("compared"));
        const QString out = work.filePath(QStringLiteral("out"));
        // compared holds only the pages the tool judges, while out receives the conversion of
        // every page, exceptions included, because runCli is given all inputs.
        QVERIFY(QDir().mkpath(compared) && QDir().mkpath(out));
        const QStringList inputs = corpusInputs(corpus);
        for (const QString& input : inputs) {
            const QString name = QFileInfo(input).fileName();
            // Exceptions stay out of compared, so the tool never judges them against the browser;
            // the last loop checks them against checked-in files instead.
            if (!isException(name))
                QVERIFY(QFile::copy(input, compared + QLatin1Char('/') + name));
        }
        // Checked after the loop because an empty corpus would let both the copy loop and the
        // comparison pass without testing anything.
        QVERIFY(!inputs.isEmpty());

        // All pages are converted in one run; a non-zero exit fails the test with the command's
        // standard error as its message.
        const test::ProcessResult run =
            test::runCli(QStringList{QStringLiteral("--output-dir"), out} + inputs, work.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.standardError));

        QProcess compare;
        // The tool gets, in this order, the pages to judge, our output folder and the browser's
        // expected folder.
        compare.start(node, {compareTool, QStringLiteral("--quiet"), compared, out,
                             corpus + QStringLiteral("/expected")});
        QVERIFY(compare.waitForFinished(-1));
        const QString report =
            QString::fromUtf8(compare.readAllStandardOutput() + compare.readAllStandardError());
        // Both a zero exit and a summary containing " passed, 0 failed" are required, so a run
        // that exits 0 without that summary still fails.
        const bool allPassed =
            compare.exitCode() == 0 && report.contains(QStringLiteral(" passed, 0 failed"));
        if (!allPassed)
            qWarning().noquote() << report; // the whole report: each differing file and its first difference
        // The failure message is just the report's last line, the summary; the full report was
        // already written as a warning.
        QVERIFY2(allPassed, qPrintable(report.trimmed().section(QLatin1Char('\n'), -1)));

        // Each exception's CSV files in out must match those checked in, name for name and byte
        // for byte; a mismatch prints the recorded reason.
        for (const CorpusException& exception : Exceptions) {
            const QMap<QString, QByteArray> ours = csvFilesOf(out, exception.input);
            const QMap<QString, QByteArray> expected =
                csvFilesOf(QStringLiteral(ORVELLO_TEST_DATA_DIR "/corpus-exceptions"), exception.input);
            QVERIFY2(ours == expected, qPrintable(exception.input + QStringLiteral(": ") + exception.reason));
        }
    }

    // The browser's answers for these options were made once with the comparison tool
    // (tests/data/README.md), so that no browser is needed here.
    void optionsMatchTheBrowser_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expected"); // folder under tests/data/corpus-modes

        // Each row's options come before --output-dir. The named folder under corpus-modes must
        // hold the CSV files that all corpus pages give for those options.
        QTest::newRow("quoting as needed") << QStringList{"--quote", "as-needed"} << "quote-minimal";
        QTest::newRow("quoting always") << QStringList{"--quote", "always"} << "quote-all";
        QTest::newRow("merged cells repeated") << QStringList{"--spans", "repeat"} << "spans-repeat";
        QTest::newRow("merged cells blank") << QStringList{"--spans", "blank"} << "spans-blank";
        QTest::newRow("LF line ends") << QStringList{"--eol", "lf"} << "eol-lf";
    }

    void optionsMatchTheBrowser()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, expected);
        const QString shared = test::sharedDir();
        if (shared.isEmpty())
            QSKIP("the shared folder with the corpus is absent (set ORVELLO_SHARED_DIR)");
        const QStringList inputs = corpusInputs(shared + QStringLiteral("/corpus"));
        QVERIFY(!inputs.isEmpty());

        // One temporary folder serves as both the output folder and runCli's second argument, so
        // allCsvFilesIn(out.path()) sees only what the run wrote there.
        QTemporaryDir out;
        const test::ProcessResult run = test::runCli(
            options + QStringList{QStringLiteral("--output-dir"), out.path()} + inputs, out.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.standardError));
        const QMap<QString, QByteArray> expectedFiles =
            allCsvFilesIn(QStringLiteral(ORVELLO_TEST_DATA_DIR "/corpus-modes/") + expected);
        // A missing or empty expected folder gives an empty map, and two empty maps would show no
        // difference, so this check stops a row from passing with no output at all.
        QVERIFY(!expectedFiles.isEmpty());
        // Files present in only one folder count as differences, so an extra or missing CSV file
        // fails the row.
        const QString difference = firstDifference(allCsvFilesIn(out.path()), expectedFiles);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Cells spanning in every way the HTML table model allows, against the browser's grid.
    void mergedCellEdgeCasesMatchTheBrowser_data()
    {
        QTest::addColumn<QString>("spans");
        QTest::newRow("repeat") << "repeat";
        QTest::newRow("blank") << "blank";
    }

    void mergedCellEdgeCasesMatchTheBrowser()
    {
        QFETCH(QString, spans);
        const QString fixture = QStringLiteral(ORVELLO_TEST_DATA_DIR "/spans");
        QTemporaryDir out;
        // --quote as-needed is fixed, so only the span mode varies between rows; the expected
        // files sit in a subfolder named after the mode.
        const test::ProcessResult run = test::runCli(
            {QStringLiteral("--spans"), spans, QStringLiteral("--quote"), QStringLiteral("as-needed"),
             QStringLiteral("--output-dir"), out.path(), fixture + QStringLiteral("/spans-edge-cases.html")},
            out.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.standardError));
        const QMap<QString, QByteArray> expectedFiles = allCsvFilesIn(fixture + QLatin1Char('/') + spans);
        // The exact count guards against a partly present fixture folder, which firstDifference
        // alone would not catch if our output lacked the same files.
        QCOMPARE(expectedFiles.size(), 8);
        const QString difference = firstDifference(allCsvFilesIn(out.path()), expectedFiles);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // What --rfc4180 writes, read back by Python's csv module, gives the browser's cells.
    void rfc4180ReadsBackAsTheBrowsersCells()
    {
        const QString shared = test::sharedDir();
        if (shared.isEmpty())
            QSKIP("the shared folder with the corpus is absent (set ORVELLO_SHARED_DIR)");
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed: no independent CSV reader");
        QTemporaryDir out;
        const test::ProcessResult run = test::runCli(
            QStringList{QStringLiteral("--rfc4180"), QStringLiteral("--output-dir"), out.path()} +
                corpusInputs(shared + QStringLiteral("/corpus")),
            out.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.standardError));
        // Every CSV file the run wrote is read, so a file the browser data does not expect shows
        // up in the key comparison at the end.
        const QMap<QString, QJsonArray> read = readWithPythonCsv(python, out.path());
        QVERIFY(!read.isEmpty());

        // corpus-cells.json is an array of pages; each has a file name and tables with an index, a
        // text and rows of cell texts.
        const QJsonArray browser =
            QJsonDocument::fromJson(test::readAll(QStringLiteral(ORVELLO_TEST_DATA_DIR "/corpus-cells.json")))
                .array();
        QVERIFY(!browser.isEmpty());
        QStringList expectedNames;
        for (const QJsonValue& file : browser) {
            const QString base = StripExtension(file[QLatin1String("file")].toString());
            for (const QJsonValue& table : file[QLatin1String("tables")].toArray()) {
                if (table[QLatin1String("text")].toString().isEmpty())
                    continue; // no file
                // The name is the page's base with the table index appended, e.g. table 3 gives
                // <base>_3.csv, the same naming that csvFilesOf searches for.
                const QString name =
                    base + QStringLiteral("_%1.csv").arg(table[QLatin1String("index")].toInt());
                expectedNames << name;
                QJsonArray expectedRows;
                for (const QJsonValue& row : table[QLatin1String("rows")].toArray()) {
                    if (!row.toArray().isEmpty()) // a row without cells writes nothing
                        expectedRows << row;
                }
                QJsonArray readRows;
                // Python reads a written row of one empty cell as an empty list, so it is turned
                // back into [""] to equal the browser's row; browser rows with no cells were
                // dropped above. A missing file gives no rows here, and the key comparison below
                // also catches it.
                for (const QJsonValue& row : read.value(name))
                    readRows << (row.toArray().isEmpty() ? QJsonArray{QString()} : row);
                // On a mismatch the message shows the rows Python read, in compact JSON.
                QVERIFY2(readRows == expectedRows,
                         qPrintable(name + QStringLiteral(": ") +
                                    QJsonDocument(readRows).toJson(QJsonDocument::Compact)));
            }
        }
        expectedNames.sort();
        // QMap keys come sorted, so sorting the expected names makes this an exact set comparison
        // that fails on any extra, missing or repeated CSV file.
        QCOMPARE(read.keys(), expectedNames);
    }

    // --json gives each table that yields text as one line of valid UTF-8 JSON, its rows the
    // browser's cells (those of rows that have cells).
    void jsonLinesHoldTheBrowsersCells()
    {
        const QString shared = test::sharedDir();
        if (shared.isEmpty())
            QSKIP("the shared folder with the corpus is absent (set ORVELLO_SHARED_DIR)");
        QTemporaryDir folder;
        // Without --output-dir the lines are read from the command's standard output.
        const test::ProcessResult run = test::runCli(QStringList{QStringLiteral("--json")} +
                                                         corpusInputs(shared + QStringLiteral("/corpus")),
                                                     folder.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.standardError));
        QMap<QString, QJsonArray> found; // "<file> <table>": rows
        // Empty lines are skipped; every other line must parse on its own as JSON.
        for (const QString& line : run.standardOutput.split(u'\n', Qt::SkipEmptyParts)) {
            QJsonParseError error{};
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
            found.insert(QFileInfo(object[QLatin1String("path")].toString()).fileName() + QLatin1Char(' ') +
                             QString::number(object[QLatin1String("table")].toInt()),
                         object[QLatin1String("rows")].toArray());
        }
        const QJsonArray browser =
            QJsonDocument::fromJson(test::readAll(QStringLiteral(ORVELLO_TEST_DATA_DIR "/corpus-cells.json")))
                .array();
        QMap<QString, QJsonArray> expected;
        for (const QJsonValue& file : browser) {
            for (const QJsonValue& table : file[QLatin1String("tables")].toArray()) {
                if (table[QLatin1String("text")].toString().isEmpty())
                    continue; // no file, no line
                QJsonArray rows;
                for (const QJsonValue& row : table[QLatin1String("rows")].toArray()) {
                    // Rows without cells are dropped, as in the CSV test; a row of one empty cell
                    // needs no mapping here because JSON keeps it as [""].
                    if (!row.toArray().isEmpty())
                        rows << row;
                }
                expected.insert(file[QLatin1String("file")].toString() + QLatin1Char(' ') +
                                    QString::number(table[QLatin1String("index")].toInt()),
                                rows);
            }
        }
        // Both key lists are sorted, so this checks that exactly the tables with text produced
        // lines before their rows are compared.
        QCOMPARE(found.keys(), expected.keys());
        for (auto table = expected.cbegin(); table != expected.cend(); ++table)
            QVERIFY2(found.value(table.key()) == table.value(),
                     qPrintable(table.key() + QStringLiteral(": ") +
                                QJsonDocument(found.value(table.key())).toJson(QJsonDocument::Compact)));
    }
};

// A QCoreApplication is enough because none of these tests creates widgets.
QTEST_GUILESS_MAIN(CorpusTest)
#include "tst_corpus.moc"
