/*
 * Runs the built orvello-cli as a separate process under Qt Test and checks everything it
 * produces: the CSV files, standard output, standard error, exit codes and --report lines. The
 * helpers in the anonymous namespace build pages and create a fresh temporary folder for each run.
 * They start the command there through test::runCli, or through bash with $cli set from
 * ORVELLO_BIN_DIR. They also reduce report files to one summary string per input, so an
 * expectation reads as a short list. Each data-driven slot pairs an X_data table with a slot X
 * that fetches its columns with QFETCH. initTestCase must pass first, because every case needs the
 * binary. Some cases change permissions, the environment or use test::SmallFileSystem, and they
 * restore or skip as they go.
 */
#include "filedescriptor.h"
#include "icuconvert.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvello;

namespace {

using test::writeFile;

// One table, one row and two cells. With the default options it becomes "a,b" and a CRLF, the
// baseline that many cases compare against.
const QByteArray TwoCells = "<!DOCTYPE html><table><tr><td>a<td>b</table>";
// A merged cell, a formula, a number, a delimiter and quotes.
const QByteArray MergedAndAwkward =
    "<!DOCTYPE html><table><tr><td colspan=2>=a, \"b\"<td>-5</tr><tr><td>c<td>d<td>e</table>";

// A page whose one table has one cell holding `text` (UTF-8).
QByteArray pageWithCell(const QByteArray& text)
{
    // The charset meta tells the HTML parser to read the cell's bytes as UTF-8. The row, cell and
    // table are closed implicitly by the HTML parsing rules.
    return "<!DOCTYPE html><meta charset=utf-8><table><tr><td>" + text + "</table>";
}

// What orvello-cli makes of `page`, saved as page.html in a folder of its own, with `options`.
struct PageConversion
{
    QString input; // the page's path
    // Exit code and both output streams of the run, as test::runCli returns them.
    test::ProcessResult run;
    QByteArray csv; // page_1.csv
};

// Each call makes its own QTemporaryDir, which is deleted when the function returns. The CSV bytes
// are therefore read inside the function, and afterwards `input` names a file that no longer
// exists. Callers compare only `run` and `csv`.
PageConversion convertPage(const QByteArray& page, const QStringList& options)
{
    QTemporaryDir folder;
    PageConversion conversion{folder.filePath(QStringLiteral("page.html")), {}, {}};
    writeFile(conversion.input, page);
    // The page is passed by its relative name and the folder is the working directory, so the
    // first table's output lands beside it as page_1.csv.
    conversion.run = test::runCli(options + QStringList{QStringLiteral("page.html")}, folder.path());
    // Only the first table's file is read. Later tables would go to page_2.csv and so on, which
    // neither caller of this helper checks.
    conversion.csv = test::readAll(folder.filePath(QStringLiteral("page_1.csv")));
    return conversion;
}

// `bytes` read back from the character set ICU knows as `charset`, as UTF-8.
QByteArray decoded(const QByteArray& bytes, const char* charset)
{
    // Both converters are opened on every call. If ICU does not know `charset`, the function
    // returns an empty array, so the caller's QCOMPARE fails instead of dereferencing a null
    // converter.
    const orvello::Converter source = orvello::openConverter(charset);
    const orvello::Converter target = orvello::openConverter("UTF-8");
    if (!source || !target)
        return {};
    // convertText takes the target converter first, then the source, then the bytes.
    return test::bytesOf(orvello::convertText(*target, *source, test::view(bytes)));
}

// The lines of a --report file, each parsed as a JSON object; a line that is none, or a last line
// without its line break, fails the running test.
QList<QJsonObject> reportLines(const QByteArray& report)
{
    QList<QJsonObject> lines;
    // An empty report gives no lines and no failure, so a caller that expects lines must check the
    // count itself.
    if (report.isEmpty())
        return lines;
    // The final line break is checked first. A report cut off in the middle of a write then fails
    // here with a clear message instead of as a confusing parse error.
    if (!report.endsWith('\n')) {
        QTest::qFail("the report's last line has no line break", __FILE__, __LINE__);
        return lines;
    }
    // chopped(1) drops the final line break so that split gives no trailing empty piece. A blank
    // line inside the report still gives an empty piece, which fails to parse as an object.
    // Example: "{...}\n{...}\n" becomes two pieces.
    for (const QByteArray& text : report.chopped(1).split('\n')) {
        QJsonParseError error{};
        const QJsonDocument line = QJsonDocument::fromJson(text, &error);
        // fromJson returns a null document on a parse error. isObject is false both for that and
        // for a top-level array, so this one check covers both cases.
        if (!line.isObject()) {
            QTest::qFail(qPrintable(QStringLiteral("not a JSON object: ") + QString::fromUtf8(text)),
                         __FILE__, __LINE__);
            // qFail records the failure but does not return from the caller. Returning an empty
            // list means the caller's next check on size or index fails too, instead of working on
            // partial lines.
            return {};
        }
        lines << line.object();
    }
    return lines;
}

// A report line in short: the input's path below `folder`, the status, the tables, the CSV files
// written (their names) and the first line of the error text.
QString summaryOf(const QJsonObject& line, const QString& folder)
{
    QStringList files;
    // Only file names are kept, so the summary does not depend on the temporary folder's path. A
    // missing "files" key gives an empty array and shows as "[]".
    for (const QJsonValue& file : line[QStringLiteral("files")].toArray())
        files << QFileInfo(file.toString()).fileName();
    // A missing or non-number "tables" shows as -1, and only the first line of a multi-line error
    // is kept. Example: path folder/three.html, status "converted", tables 3, files
    // .../three_1.csv and .../three_3.csv, and an empty error give "three.html converted 3
    // [three_1.csv,three_3.csv]". trimmed removes the space left before the empty error.
    return QStringLiteral("%1 %2 %3 [%4] %5")
        .arg(QDir(folder).relativeFilePath(line[QStringLiteral("path")].toString()),
             line[QStringLiteral("status")].toString())
        .arg(line[QStringLiteral("tables")].toInteger(-1))
        .arg(files.join(QLatin1Char(',')), line[QStringLiteral("error")].toString().section(u'\n', 0, 0))
        .trimmed();
}

// Runs `script` in bash in `folder`, with $cli the orvello-cli under test.
test::ProcessResult shell(const QString& script, const QString& folder)
{
    // The folder is bash's working directory. $cli is set in the same -c string from
    // ORVELLO_BIN_DIR in bash's environment, so scripts can write "$cli" in quotes and a path with
    // spaces still works.
    return test::runProgram(
        QStringLiteral("bash"),
        {QStringLiteral("-c"), QStringLiteral("cli=\"$ORVELLO_BIN_DIR/orvello-cli\"; ") + script}, folder);
}

// Three tables, the second without text.
const QByteArray ThreeTables = "<table><tr><td>a<td>b</table><table><tr></table><table><tr><td>c</table>";

// The files of a folder and its subfolders with their content, "name=content", by name.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    // QDir::Files lists only files, but with Subdirectories the walk still descends into every
    // folder. next() returns paths that include the start folder.
    QDirIterator walk(folder, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // Paths are made relative to `folder`, so an expectation such as "out/stdin_1.csv=a,b\n"
        // holds in any temporary folder. The content is read as UTF-8.
        files << QDir(folder).relativeFilePath(path) + QLatin1Char('=') +
                     QString::fromUtf8(test::readAll(path));
    }
    // Sorting removes any dependence on the order in which the directory lists its entries.
    // Callers sort their expected lists the same way.
    files.sort();
    return files;
}

// The table numbers of JSON lines, in order.
QList<int> tableNumbersOf(const QString& lines)
{
    QList<int> numbers;
    // SkipEmptyParts drops the empty piece after the final line break. A line that is not JSON
    // gives a null document, whose missing "table" reads as 0, so the comparison fails.
    for (const QString& line : lines.split(u'\n', Qt::SkipEmptyParts))
        numbers << QJsonDocument::fromJson(line.toUtf8()).object()[QStringLiteral("table")].toInt();
    return numbers;
}

// Combines reportLines and summaryOf. A malformed report fails the running test and gives an empty
// list.
QStringList summariesOf(const QByteArray& report, const QString& folder)
{
    QStringList summaries;
    for (const QJsonObject& line : reportLines(report))
        summaries << summaryOf(line, folder);
    return summaries;
}

} // namespace

// Each private slot is a test case that QTest runs in declaration order, and a slot named X_data
// supplies the rows for slot X. The cases start orvello-cli in temporary folders and compare its
// output byte for byte, except where a row checks only part of a message.
class BatchCommandTest : public QObject
{
    Q_OBJECT

private slots:
    // A failure in initTestCase stops QTest from running the remaining cases. A missing binary
    // therefore gives one clear message instead of a process error in every test.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVELLO_BIN_DIR") + QStringLiteral("/orvello-cli")),
                 "orvello-cli is not built");
    }

    // The delimiter and output options, each on a page that shows what it changes.
    void optionsShapeTheFile_data()
    {
        // Each row holds the page, the options placed before its name, and the exact bytes
        // expected in page_1.csv.
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("csv");

        // With no options, the delimiter is a comma and rows end in CRLF. The --comma row must
        // give the same bytes.
        QTest::newRow("default") << TwoCells << QStringList{} << QByteArray("a,b\r\n");
        QTest::newRow("comma") << TwoCells << QStringList{"--comma"} << QByteArray("a,b\r\n");
        QTest::newRow("comma-space") << TwoCells << QStringList{"--comma-space"} << QByteArray("a, b\r\n");
        QTest::newRow("semicolon") << TwoCells << QStringList{"--semicolon"} << QByteArray("a;b\r\n");
        QTest::newRow("tab") << TwoCells << QStringList{"--tab"} << QByteArray("a\tb\r\n");
        // --delimiter takes any text, including several characters.
        QTest::newRow("own text") << TwoCells << QStringList{"--delimiter", " :: "}
                                  << QByteArray("a :: b\r\n");
        // An empty delimiter is accepted and simply joins the cells.
        QTest::newRow("own text, empty")
            << TwoCells << QStringList{"--delimiter", ""} << QByteArray("ab\r\n");
        // With "=" the value is bound to the option, so text starting with "--" is the delimiter
        // and not the --tab option. Compare the usage error in usageErrors_data when --output-dir
        // follows --delimiter as a separate word.
        QTest::newRow("own text that looks like an option, given with =")
            << TwoCells << QStringList{"--delimiter=--tab"} << QByteArray("a--tabb\r\n");
        // A lone "-" given as the next word is still taken as the value and not as an option or
        // standard input.
        QTest::newRow("own text -") << TwoCells << QStringList{"--delimiter", "-"} << QByteArray("a-b\r\n");
        // The output options.
        QTest::newRow("defaults: text as it is, rows as in the page")
            << MergedAndAwkward << QStringList{} << QByteArray("=a, \"b\",-5\r\nc,d,e\r\n");
        // as-needed quotes only the merged cell, whose text holds the comma and quotes, and
        // doubles each inner quote. The -5, c, d and e fields stay bare.
        QTest::newRow("quoting as needed") << MergedAndAwkward << QStringList{"--quote", "as-needed"}
                                           << QByteArray("\"=a, \"\"b\"\"\",-5\r\nc,d,e\r\n");
        // always quotes every field, numbers and single letters included.
        QTest::newRow("quoting always") << MergedAndAwkward << QStringList{"--quote", "always"}
                                        << QByteArray("\"=a, \"\"b\"\"\",\"-5\"\r\n\"c\",\"d\",\"e\"\r\n");
        // Under the default keep, shown in the row above, the merged cell counts once, so the
        // first row has two fields and the second has three. repeat copies the colspan=2 text into
        // both columns it covers.
        QTest::newRow("merged cells repeated") << MergedAndAwkward << QStringList{"--spans", "repeat"}
                                               << QByteArray("=a, \"b\",=a, \"b\",-5\r\nc,d,e\r\n");
        // blank keeps the second column but leaves it empty, so both rows have three fields.
        QTest::newRow("merged cells blank") << MergedAndAwkward << QStringList{"--spans", "blank"}
                                            << QByteArray("=a, \"b\",,-5\r\nc,d,e\r\n");
        // lf changes only the line ends; quoting stays off as in the default row.
        QTest::newRow("LF") << MergedAndAwkward << QStringList{"--eol", "lf"}
                            << QByteArray("=a, \"b\",-5\nc,d,e\n");
        // The guard puts an apostrophe before the leading "=". The "-5" field is left as it is, so
        // a minus followed by a digit is not guarded.
        QTest::newRow("formula guard") << MergedAndAwkward << QStringList{"--guard-formulas"}
                                       << QByteArray("'=a, \"b\",-5\r\nc,d,e\r\n");
        // --rfc4180 on its own gives as-needed quoting with the comma and CRLF left at their
        // defaults.
        QTest::newRow("RFC 4180") << MergedAndAwkward << QStringList{"--rfc4180"}
                                  << QByteArray("\"=a, \"\"b\"\"\",-5\r\nc,d,e\r\n");
        // The string is split on spaces into separate arguments. None of these values contain a
        // space.
        const QStringList refined =
            QStringLiteral(
                "--rfc4180 --semicolon --eol lf --encoding utf-8-bom --spans repeat --guard-formulas")
                .split(QLatin1Char(' '));
        // Options after --rfc4180 change or add to it: semicolon, LF, the mark at the start, the
        // repeated merged cell, and the guard. The apostrophe sits inside the quotes, which shows
        // that the guard is applied before quoting.
        QTest::newRow("RFC 4180 with options of its own")
            << MergedAndAwkward << refined
            << QByteArray("\xEF\xBB\xBF\"'=a, \"\"b\"\"\";\"'=a, \"\"b\"\"\";-5\nc;d;e\n");
    }

    // A page's own sheets, in a style element and linked beside it as a saved page has them,
    // apply in the parser process; --no-style-sheets reads the style attributes only.
    void styleSheetsApplyUnlessTurnedOff_data()
    {
        // Each row holds the options placed before page.html and the exact page_1.csv expected.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("csv");
        // With the sheets applied, the style element's rule and the linked file's rule each hide
        // one span, so only a and b remain.
        QTest::newRow("default") << QStringList{} << QByteArray("a,b\r\n");
        // Without the sheets both spans are read, and their text is added to the cell, giving ax
        // and by.
        QTest::newRow("without sheets") << QStringList{"--no-style-sheets"} << QByteArray("ax,by\r\n");
    }

    void styleSheetsApplyUnlessTurnedOff()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, csv);
        QTemporaryDir folder;
        // The stylesheet goes in page_files next to the page and is linked by a relative path, the
        // way a saved page stores it.
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("page_files")));
        writeFile(folder.filePath(QStringLiteral("page_files/site.css")), ".linked { display: none }");
        writeFile(
            folder.filePath(QStringLiteral("page.html")),
            "<!DOCTYPE html><link rel=stylesheet href=page_files/site.css><style>.own { display: none "
            "}</style><table><tr><td>a<span class=own>x</span><td>b<span class=linked>y</span></table>");
        const test::ProcessResult run =
            test::runCli(options + QStringList{QStringLiteral("page.html")}, folder.path());
        // Standard error is compared first, so a complaint about a sheet appears in the failure
        // message. The exit code is not checked here.
        QCOMPARE(run.standardError, QString());
        QCOMPARE(test::readAll(folder.filePath(QStringLiteral("page_1.csv"))), csv);
    }

    void optionsShapeTheFile()
    {
        QFETCH(QByteArray, page);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, csv);
        // convertPage has already removed its folder when it returns, so only the copied CSV bytes
        // are compared.
        const PageConversion conversion = convertPage(page, options);
        // Standard error is compared before the exit code, so a failing run reports the command's
        // own message.
        QCOMPARE(conversion.run.standardError, QString());
        QCOMPARE(conversion.run.exitCode, 0);
        QCOMPARE(conversion.csv, csv);
    }

    void outputFolder()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("in")));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("out")));
        writeFile(folder.filePath(QStringLiteral("in/page.html")), TwoCells);
        // The output folder is given with a trailing slash. The file must still appear directly in
        // out.
        const test::ProcessResult result = test::runCli(
            {QStringLiteral("--output-dir"), QStringLiteral("out/"), QStringLiteral("in/page.html")},
            folder.path());
        QCOMPARE(result.exitCode, 0);
        // The output goes only to the named folder, not beside the input.
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("in/page_1.csv"))));
        QCOMPARE(test::readAll(folder.filePath(QStringLiteral("out/page_1.csv"))), QByteArray("a,b\r\n"));
    }

    void missingOutputFolderConvertsNothing()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")), TwoCells);
        // page.html is a file, so page.html/out cannot exist as a folder.
        const test::ProcessResult result = test::runCli(
            {QStringLiteral("--output-dir"), QStringLiteral("page.html/out"), QStringLiteral("page.html")},
            folder.path());
        // The exit code is 1, not the usage code 2: the arguments were valid, but there is nowhere
        // to write. The last check shows that no CSV was written before this was found.
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.standardError, QStringLiteral("orvello-cli: page.html/out: no such folder\n"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("page.html")});
    }

    void usageErrors_data()
    {
        // Each row holds the arguments and a piece of text that standard error must contain. The
        // test checks exit code 2 and that no new file appeared for every row.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        // No files at all and options alone give the same message.
        QTest::newRow("no files") << QStringList{} << "orvello-cli: no input files (see --help)\n";
        QTest::newRow("only options") << QStringList{"--tab"} << "orvello-cli: no input files (see --help)\n";
        // A value that starts with "--" is taken as the next option, not as the value, and the
        // message names both.
        QTest::newRow("an option where a value belongs")
            << QStringList{"--delimiter", "--output-dir", "out", "page.html"}
            << "--delimiter needs a value, and --output-dir is an option";
        // The same holds for the table-picking options.
        QTest::newRow("a picking option where a value belongs")
            << QStringList{"--select", "--json", "page.html"} << "--select needs a value";
        // --stdout, --json and --list each claim standard output, so only one of them may be
        // given.
        QTest::newRow("two destinations")
            << QStringList{"--stdout", "--json", "page.html"} << "choose one of --stdout, --json and --list";
        // A report on standard output would be interleaved with the JSON lines there.
        QTest::newRow("the report among the tables")
            << QStringList{"--json", "--report", "-", "page.html"} << "--report - would mix";
        // Reading the name list from "-" while "-" is also an input would need standard input
        // twice.
        QTest::newRow("standard input twice")
            << QStringList{"--files-from", "-", "-"} << "standard input cannot be both";
        // Table numbers start at 1.
        QTest::newRow("table 0") << QStringList{"--table", "0", "page.html"} << "--table takes table numbers";
        // A range must run from low to high, and the message quotes the whole bad value.
        QTest::newRow("a range backwards") << QStringList{"--table", "3-1", "page.html"} << "not \"3-1\"";
        QTest::newRow("no table number") << QStringList{"--table", "1,x", "page.html"} << "not \"1,x\"";
        // The "=" form with nothing after it gives an empty list, which is refused.
        QTest::newRow("an empty table list") << QStringList{"--table=", "page.html"} << "--table takes";
        QTest::newRow("an invalid selector") << QStringList{"--select", "td >", "page.html"}
                                             << "--select: \"td >\" is not a valid CSS selector";
        // A selector that parses but uses :lang() or :dir() is refused up front.
        QTest::newRow("a selector that cannot be matched")
            << QStringList{"--select", "table:lang(fr)", "page.html"} << "uses :lang() or :dir()";
        QTest::newRow("an invalid pattern") << QStringList{"--match", "(unclosed", "page.html"}
                                            << "--match: \"(unclosed\" is not a valid regular";
        // An unknown option is named in the message.
        QTest::newRow("unknown option") << QStringList{"--bogus", "page.html"} << "bogus";
        // Only one delimiter option is allowed.
        QTest::newRow("two delimiters") << QStringList{"--tab", "--semicolon", "page.html"} << "delimiter";
        // --jobs must be a whole number from 1 upward, small enough to be stored. It is also
        // refused when it ends the argument list with no value.
        QTest::newRow("no jobs") << QStringList{"--jobs", "0", "page.html"} << "--jobs";
        QTest::newRow("negative jobs") << QStringList{"--jobs", "-2", "page.html"} << "--jobs";
        QTest::newRow("jobs not a number") << QStringList{"--jobs", "two", "page.html"} << "--jobs";
        QTest::newRow("jobs not whole") << QStringList{"--jobs", "1.5", "page.html"} << "--jobs";
        QTest::newRow("jobs too many") << QStringList{"--jobs", "99999999999", "page.html"} << "--jobs";
        QTest::newRow("jobs without a value") << QStringList{"page.html", "--jobs"} << "jobs";
        // --time-limit refuses 0 and a value with a unit suffix.
        QTest::newRow("no time") << QStringList{"--time-limit", "0", "page.html"} << "--time-limit";
        QTest::newRow("time not a number")
            << QStringList{"--time-limit", "1s", "page.html"} << "--time-limit";
        // The messages list the values each option accepts.
        QTest::newRow("unknown quoting")
            << QStringList{"--quote", "minimal", "page.html"} << "--quote takes never, as-needed, always";
        QTest::newRow("unknown merged cells")
            << QStringList{"--spans", "off", "page.html"} << "--spans takes keep, repeat, blank";
        QTest::newRow("unknown line end")
            << QStringList{"--eol", "cr", "page.html"} << "--eol takes crlf, lf";
        // Encoding names are checked before anything is converted, and an empty name is refused
        // too.
        QTest::newRow("unknown encoding") << QStringList{"--encoding", "no-such-charset", "page.html"}
                                          << "unknown encoding \"no-such-charset\"";
        QTest::newRow("empty encoding") << QStringList{"--encoding", "", "page.html"} << "unknown encoding";
        // --null only makes sense with a list to read.
        QTest::newRow("NUL-separated names without a list")
            << QStringList{"--null", "page.html"} << "--null goes with --files-from";
        // The list is opened while the arguments are checked, so a missing list, or a folder given
        // as the list, is a usage error with exit code 2.
        QTest::newRow("a list that cannot be read")
            << QStringList{"--files-from", "no-list.txt", "page.html"} << "cannot read the list no-list.txt";
        QTest::newRow("a list that is a folder")
            << QStringList{"--files-from", ".", "page.html"} << "cannot read the list .";
        // The report file is also created up front; here its folder does not exist.
        QTest::newRow("a report that cannot be created")
            << QStringList{"--report", "nowhere/report.jsonl", "page.html"}
            << "cannot write the report nowhere/report.jsonl";
        // --quiet does not hide usage errors.
        QTest::newRow("quiet, yet wrong") << QStringList{"--quiet", "--jobs", "0", "page.html"} << "--jobs";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir folder;
        // page.html exists, so each row fails because of its options and not because of a missing
        // input.
        writeFile(folder.filePath(QStringLiteral("page.html")), TwoCells);
        const test::ProcessResult result = test::runCli(arguments, folder.path());
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.standardError.contains(message), qPrintable(result.standardError));
        // Only page.html remains, which shows that a usage error stops before any CSV or report is
        // written.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("page.html")});
    }

    void helpAndVersion()
    {
        QTemporaryDir folder;
        const test::ProcessResult help = test::runCli({QStringLiteral("--help")}, folder.path());
        QCOMPARE(help.exitCode, 0);
        // Every option these tests use must be named in the --help text.
        for (const char* option :
             {"--comma",          "--comma-space", "--semicolon",  "--tab",   "--delimiter", "--output-dir",
              "--jobs",           "--time-limit",  "--quote",      "--spans", "--encoding",  "--eol",
              "--guard-formulas", "--rfc4180",     "--files-from", "--null",  "--report",    "--quiet",
              "--stdout",         "--json",        "--list",       "--table", "--select",    "--match"})
            QVERIFY2(help.standardOutput.contains(QLatin1String(option)), option);
        // The program's name, not the path it was started by.
        QVERIFY2(help.standardOutput.startsWith(QStringLiteral("Usage: orvello-cli [options] FILE...\n")),
                 qPrintable(help.standardOutput));
        // The output options say what they do without them.
        const QString flat = help.standardOutput.simplified();
        // simplified folds the help text's line wrapping into single spaces, so a default note
        // split across two lines still matches.
        for (const char* byDefault : {"(default: never)", "(default: keep)", "(default: system)",
                                      "(default: crlf)", "(default: off)"})
            QVERIFY2(flat.contains(QLatin1String(byDefault)), byDefault);
        const test::ProcessResult version = test::runCli({QStringLiteral("--version")}, folder.path());
        QCOMPARE(version.exitCode, 0);
        // --version starts with the program name followed by a space.
        QVERIFY(version.standardOutput.startsWith(QStringLiteral("orvello-cli ")));
    }

    // The bytes each encoding writes, read back through ICU; what a character set cannot hold
    // becomes "?", and standard error says how many per file.
    void encodings_data()
    {
        // Each row holds the --encoding value, the cell text as UTF-8, the exact file bytes, what
        // those bytes decode back to as UTF-8, and the expected standard error without the
        // program-name prefix.
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("text");    // UTF-8
        QTest::addColumn<QByteArray>("written"); // the whole file
        QTest::addColumn<QByteArray>("readBack");
        QTest::addColumn<QString>("said");

        // "system" must give UTF-8 with no mark, which assumes the tests run in a UTF-8 locale.
        QTest::newRow("system in a UTF-8 locale")
            << "system" << QByteArray("caf\xC3\xA9 \xE2\x82\xAC")
            << QByteArray("caf\xC3\xA9 \xE2\x82\xAC\r\n") << QByteArray("caf\xC3\xA9 \xE2\x82\xAC\r\n") << "";
        // The mark is written at the start of the file and is not part of readBack.
        QTest::newRow("UTF-8 with its mark")
            << "utf-8-bom" << QByteArray("\xC3\xA9") << QByteArray("\xEF\xBB\xBF\xC3\xA9\r\n")
            << QByteArray("\xC3\xA9\r\n") << "";
        // The bytes contain NULs, which would end a char* string early, so the length 14 is given
        // explicitly.
        QTest::newRow("UTF-16LE with its mark") << "UTF-16LE" << QByteArray("a\xC3\xA9\xF0\x9F\x99\x82")
                                                << QByteArray("\xFF\xFE"
                                                              "a\x00\xE9\x00\x3D\xD8\x42\xDE\r\x00\n\x00",
                                                              14)
                                                << QByteArray("a\xC3\xA9\xF0\x9F\x99\x82\r\n") << "";
        // Each character that the code page holds becomes one of its bytes, and decoding those
        // bytes gives the same UTF-8 back.
        QTest::newRow("windows-1252")
            << "windows-1252" << QByteArray("caf\xC3\xA9 \xE2\x82\xAC") << QByteArray("caf\xE9 \x80\r\n")
            << QByteArray("caf\xC3\xA9 \xE2\x82\xAC\r\n") << "";
        // A multibyte charset round-trips in the same way.
        QTest::newRow("Shift_JIS") << "Shift_JIS" << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC")
                                   << QByteArray("\x93\xFA\x96\x7B\r\n")
                                   << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC\r\n") << "";
        // Each of the three characters the code page lacks becomes one "?" and is counted in the
        // message. The plain ASCII text stays as it is.
        QTest::newRow("what windows-1252 cannot hold")
            << "windows-1252" << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82 ok")
            << QByteArray("?? ? ok\r\n") << QByteArray("?? ? ok\r\n")
            << "page.html: 3 characters cannot be written in windows-1252 and became \"?\"\n";
        // With a count of one, the message uses the singular "1 character".
        QTest::newRow("one character Latin-1 cannot hold")
            << "ISO-8859-1" << QByteArray("5 \xE2\x82\xAC") << QByteArray("5 ?\r\n") << QByteArray("5 ?\r\n")
            << "page.html: 1 character cannot be written in ISO-8859-1 and became \"?\"\n";
    }

    void encodings()
    {
        QFETCH(QString, encoding);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, readBack);
        QFETCH(QString, said);
        const PageConversion conversion =
            convertPage(pageWithCell(text), {QStringLiteral("--encoding"), encoding});
        QCOMPARE(conversion.run.exitCode, 0);
        // An empty expected message means nothing at all on standard error. Otherwise the
        // program's name is prefixed to it.
        QCOMPARE(conversion.run.standardError,
                 said.isEmpty() ? QString() : QStringLiteral("orvello-cli: ") + said);
        const QByteArray file = conversion.csv;
        QCOMPARE(file, written);
        // The byte-order mark is no part of the text.
        const bool utf8 = encoding == QLatin1String("system") || encoding == QLatin1String("utf-8-bom");
        // The number of mark bytes to skip before decoding: 3 for the UTF-8 mark, 2 for the
        // UTF-16LE mark, none otherwise. Example: the UTF-16LE row's 14 bytes lose the first 2,
        // and the remaining 12 decode to readBack.
        const qsizetype mark = encoding == QLatin1String("utf-8-bom")  ? 3
                               : encoding == QLatin1String("UTF-16LE") ? 2
                                                                       : 0;
        // readBack is compared instead of text, because characters replaced by "?" cannot
        // round-trip.
        QCOMPARE(decoded(file.mid(mark), utf8 ? "UTF-8" : encoding.toLatin1().constData()), readBack);
    }

    // A folder stands for its files and those of its subfolders, passed over as on the window:
    // "~" names and writable dot-files; a file named beside it is converted too.
    void folderArgumentsAreWalked()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("tree/sub/deeper")));
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("out")));
        // Every file holds TwoCells. notes.txt has no .html suffix but is expected to be
        // converted, while ~draft.html and .hidden.html are expected to be skipped.
        for (const char* name : {"tree/page.html", "tree/notes.txt", "tree/~draft.html", "tree/.hidden.html",
                                 "tree/sub/inner.htm", "tree/sub/deeper/deep.html", "single.html"})
            writeFile(folder.filePath(QString::fromLatin1(name)), TwoCells);
        const test::ProcessResult result =
            test::runCli({QStringLiteral("--output-dir"), QStringLiteral("out"), QStringLiteral("tree"),
                          QStringLiteral("single.html")},
                         folder.path());
        QCOMPARE(result.standardError, QString());
        QCOMPARE(result.exitCode, 0);
        // Sorting by name keeps the comparison independent of the order in which inputs were
        // processed. Files from sub and sub/deeper land flat in out, named after their base names.
        QStringList written = QDir(folder.filePath(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name);
        QCOMPARE(written,
                 (QStringList{"deep_1.csv", "inner_1.csv", "notes_1.csv", "page_1.csv", "single_1.csv"}));

        // An empty folder gives no files at all.
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("empty")));
        // An empty folder yields no inputs, which is the same usage error with code 2 as giving no
        // arguments.
        const test::ProcessResult empty = test::runCli({QStringLiteral("empty")}, folder.path());
        QCOMPARE(empty.exitCode, 2);
        QCOMPARE(empty.standardError, QStringLiteral("orvello-cli: no input files (see --help)\n"));
    }

    // A name that is not valid UTF-8 reaches the command with replacement characters and would
    // name no file: it is said what it is, and the other inputs are converted.
    void namesThatAreNotUtf8AreSaidSo_data()
    {
        // The pattern goes to test::runCli with the run. The expected outputs show that "*.html"
        // must reach good.html and "d*" the folder dgood, each next to one name that is not UTF-8.
        QTest::addColumn<QString>("pattern");
        QTest::newRow("a file") << "*.html";
        QTest::newRow("a folder") << "d*";
    }

    void namesThatAreNotUtf8AreSaidSo()
    {
        QFETCH(QString, pattern);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("out")));
        writeFile(folder.filePath(QStringLiteral("good.html")), TwoCells);
        writeFile(folder.filePath(QStringLiteral("dgood/inner.html")), TwoCells);
        // encodeName gives the folder path in the file system's byte form, so raw bytes can be
        // appended for names that a QString cannot hold.
        const QByteArray root = QFile::encodeName(folder.path());
        // The guard is set up before the names are created, so an early return from a failing
        // QVERIFY still removes them. Files are removed before the folder because rmdir needs it
        // empty.
        const auto removeThem = qScopeGuard([&] { // QDir cannot see these names to remove them
            ::unlink(root + "/caf\xE9.html");
            ::unlink(root + "/d\xFF/page.html");
            ::rmdir(root + "/d\xFF");
        });
        // Mode 0755 lets the run list and enter the folder, so the folder is skipped because of
        // its name alone.
        QVERIFY(::mkdir(QByteArray(root + "/d\xFF").constData(), 0755) == 0);
        for (const QByteArray& name : {root + "/caf\xE9.html", root + "/d\xFF/page.html"}) {
            // C stdio takes the byte path unchanged, which QFile with a QString path could not do.
            FILE* created = std::fopen(name.constData(), "w");
            QVERIFY(created);
            std::fputs(TwoCells.constData(), created);
            std::fclose(created);
        }

        const test::ProcessResult result = test::runCli(
            {QStringLiteral("--output-dir"), QStringLiteral("out")}, folder.path(), false, pattern);
        // The skipped name is reported in one summary line with a count, not once per file.
        QCOMPARE(result.standardError,
                 QStringLiteral(
                     "orvello-cli: 1 file or folder was skipped because its name is not valid UTF-8.\n"));
        QCOMPARE(result.exitCode, 1); // a named input was not converted
        // Each row converts only the valid input that its pattern reached.
        QCOMPARE(QDir(folder.filePath(QStringLiteral("out"))).entryList(QDir::Files),
                 QStringList{pattern == QLatin1String("d*") ? "inner_1.csv" : "good_1.csv"});
    }

    // Folders that cannot be read are counted and said once; the rest is converted.
    void unreadableFoldersAreSaidOnce()
    {
        // Root can read any folder. Under root the run therefore goes as nobody, and the test is
        // skipped when nobody cannot reach the binary.
        const bool asNobody = ::geteuid() == 0;
        if (asNobody) {
            const QString why = test::whyNobodyCannotReach(qEnvironmentVariable("ORVELLO_BIN_DIR"));
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }
        QTemporaryDir folder;
        // The files are written while every folder is still open; permissions are removed
        // afterwards.
        for (const char* name : {"tree/page.html", "tree/locked/inner.html", "tree/listOnly/other.html",
                                 "tree/open/locked/deep.html"})
            writeFile(folder.filePath(QString::fromLatin1(name)), TwoCells);
        // Empty permissions shut a folder completely. ReadOwner alone lets its names be listed but
        // not entered, which also counts as unreadable. tree/open/locked checks a shut folder
        // below an open one.
        const QList<std::pair<const char*, QFile::Permissions>> shut{
            {"tree/locked", {}}, {"tree/open/locked", {}}, {"tree/listOnly", QFile::ReadOwner}};
        for (const auto& [name, permissions] : shut)
            QVERIFY(QFile::setPermissions(folder.filePath(QString::fromLatin1(name)), permissions));
        const test::ProcessResult result = test::runCli({QStringLiteral("tree")}, folder.path(), asNobody);
        // Permissions are restored before any QCOMPARE can return early, so the temporary folder
        // can delete the tree afterwards.
        for (const auto& [name, permissions] : shut)
            QFile::setPermissions(folder.filePath(QString::fromLatin1(name)),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Three folders give one message with the count.
        QCOMPARE(result.standardError,
                 QStringLiteral("orvello-cli: 3 folders could not be read: permission denied.\n"));
        // Folders that cannot be read do not make the run fail.
        QCOMPARE(result.exitCode, 0);
        // The one readable page is still converted, next to its input.
        QCOMPARE(test::readAll(folder.filePath(QStringLiteral("tree/page_1.csv"))), QByteArray("a,b\r\n"));
    }

    void quietWhenNothingFails()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("plain.html")), "<p>no tables here</p>");
        // A page with no tables writes no CSV, prints nothing and still exits with 0.
        const test::ProcessResult result = test::runCli({QStringLiteral("plain.html")}, folder.path());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.standardError, QString());
        QCOMPARE(result.standardOutput, QString());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("plain.html")});
    }

    // A failing file is reported on standard error in one line that names it, and the output
    // file where one could not be written, in the system's words; the report's error says the
    // same; the run goes on to the next file. Each from a real failing run.
    void failingFileIsReportedAndTheNextConverted_data()
    {
        // Each row holds a key that the test uses to set up the failure, and the exact message.
        // With the "orvello-cli: " prefix it must appear on standard error; without it, it must be
        // the report's error.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");

        // 250 characters plus ".html" make a 255-byte input name, which still fits in the usual
        // name limit. The output name, 250 plus "_1.csv", is 256 bytes and does not fit.
        const QString longName(250, u'n');
        QTest::newRow("missing input") << "missing"
                                       << "missing.html: No such file or directory";
        QTest::newRow("input in a missing folder") << "missing folder"
                                                   << "nowhere/missing.html: No such file or directory";
        QTest::newRow("unreadable input") << "unreadable"
                                          << "bad.html: Permission denied";
        // /dev/null exists and can be opened, but the command refuses it because it is not a
        // regular file.
        QTest::newRow("input that is a device") << "device"
                                                << "/dev/null: not a regular file";
        QTest::newRow("output name taken by a folder")
            << "output is a folder"
            << "bad.html: cannot write out/bad_1.csv: Is a directory";
        // Only the output folder is read-only; the input inside it can still be read.
        QTest::newRow("read-only output folder, as nobody")
            << "unwritable folder"
            << "locked/bad.html: cannot write locked/bad_1.csv: Permission denied";
        QTest::newRow("output name too long")
            << "long name" << longName + ".html: cannot write out/" + longName + "_1.csv: File name too long";
        QTest::newRow("full disk") << "full disk"
                                   << "bad.html: cannot write out/bad_1.csv: No space left on device";
        QTest::newRow("output folder on a file system remounted read-only")
            << "read-only file system"
            << "disk/bad.html: cannot write disk/bad_1.csv: Read-only file system";
        // The test holds the pipe open for reading but never reads, so a large output cannot be
        // written into it.
        QTest::newRow("output is a named pipe nobody reads")
            << "output is a pipe"
            << "bad.html: out/bad_1.csv is a named pipe: nothing is written to it";
        // A leftover .orvello-old copy blocks writing that output until the user removes it.
        QTest::newRow("output's old text kept from an interrupted rewrite")
            << "kept copy"
            << "bad.html: out/bad_1.csv was being rewritten when a run was stopped, and its earlier text is "
               "kept "
               "in out/bad_1.csv.orvello-old. Nothing is written to it until that copy is gone: compare the "
               "two, "
               "keep what you want and delete out/bad_1.csv.orvello-old.";
    }

    void failingFileIsReportedAndTheNextConverted()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        // Root may read and write anything: those cases then run the command as "nobody".
        const bool asNobody = ::geteuid() == 0 && (failure == QLatin1String("unreadable") ||
                                                   failure == QLatin1String("unwritable folder"));
        if (asNobody) {
            const QString why = test::whyNobodyCannotReach(qEnvironmentVariable("ORVELLO_BIN_DIR"));
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }

        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("out")));
        writeFile(folder.filePath(QStringLiteral("bad.html")), TwoCells);
        writeFile(folder.filePath(QStringLiteral("good.html")), TwoCells);
        // bad is the failing input's name as passed on the command line, and the rows below
        // replace it.
        QString bad = QStringLiteral("bad.html");
        // Declared at this level so the small file system lasts past the run and the checks.
        std::unique_ptr<test::SmallFileSystem> fullDisk;
        if (failure == QLatin1String("full disk")) {
            // The small file system is placed on out, so only the CSV writes meet the full disk;
            // the inputs stay in the temporary folder.
            fullDisk = std::make_unique<test::SmallFileSystem>(folder.filePath(QStringLiteral("out")));
            if (!fullDisk->failure().isEmpty())
                QSKIP(qPrintable(fullDisk->failure()));
            // Bigger than the disk, and the good file's output still fits once it is gone.
            writeFile(folder.filePath(bad), "<table><tr><td>" + QByteArray(256 * 1024, 'x') + "</table>");
        }
        if (failure == QLatin1String("long name")) {
            // The long name replaces bad.html as the input. bad.html stays on disk but is not
            // named on the command line.
            bad = QString(250, u'n') + QStringLiteral(".html");
            writeFile(folder.filePath(bad), TwoCells);
        }
        if (failure == QLatin1String("device"))
            bad = QStringLiteral("/dev/null");
        // missing.html and nowhere/missing.html are never created.
        if (failure == QLatin1String("missing"))
            bad = QStringLiteral("missing.html");
        else if (failure == QLatin1String("missing folder"))
            bad = QStringLiteral("nowhere/missing.html");
        else if (failure == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(folder.filePath(bad), {}));
        else if (failure == QLatin1String("output is a folder"))
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("out/bad_1.csv")));
        // Declared outside the block so the pipe keeps its reader until after the run.
        FileDescriptor reader;
        if (failure == QLatin1String("output is a pipe")) {
            // A reader that never reads, and more text than a pipe holds.
            const QByteArray pipe = QFile::encodeName(folder.filePath(QStringLiteral("out/bad_1.csv")));
            // Mode 0644 lets the run open the pipe for writing.
            QCOMPARE(::mkfifo(pipe.constData(), 0644), 0);
            // O_NONBLOCK makes this open return at once, even though no writer exists yet.
            reader.reset(::open(pipe.constData(), O_RDONLY | O_NONBLOCK));
            QVERIFY(reader.isOpen());
            // 1 << 20 is 1048576 x characters in the cell.
            writeFile(folder.filePath(bad), pageWithCell(QByteArray(1 << 20, 'x')));
        }
        // The output already exists and a copy with the .orvello-old suffix sits beside it. Both
        // must be left untouched, which is checked after the run.
        if (failure == QLatin1String("kept copy")) {
            writeFile(folder.filePath(QStringLiteral("out/bad_1.csv")), "newer");
            writeFile(folder.filePath(QStringLiteral("out/bad_1.csv.orvello-old")), "older");
        }
        // bad comes first and good.html second, so the report's first line is always the failure
        // and its second line the good file.
        QStringList arguments{QStringLiteral("--report"),
                              QStringLiteral("report.jsonl"),
                              QStringLiteral("--output-dir"),
                              QStringLiteral("out"),
                              bad,
                              QStringLiteral("good.html")};
        // This row writes beside its input instead of into out. locked can be read and entered but
        // not written to.
        if (failure == QLatin1String("unwritable folder")) {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("locked")));
            writeFile(folder.filePath(QStringLiteral("locked/bad.html")), TwoCells);
            QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("locked")),
                                          QFile::ReadOwner | QFile::ExeOwner));
            // This row has no --output-dir, which is why goodOutput is chosen from the arguments
            // below.
            arguments = QStringList{QStringLiteral("--report"), QStringLiteral("report.jsonl"),
                                    QStringLiteral("locked/bad.html"), QStringLiteral("good.html")};
        }

        std::unique_ptr<test::SmallFileSystem> failingDisk;
        // A separate small file system on disk is made read-only after the input is written, so
        // reading the input works and only writing fails.
        if (failure == QLatin1String("read-only file system")) {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("disk")));
            failingDisk = std::make_unique<test::SmallFileSystem>(folder.filePath(QStringLiteral("disk")));
            if (!failingDisk->failure().isEmpty())
                QSKIP(qPrintable(failingDisk->failure()));
            writeFile(folder.filePath(QStringLiteral("disk/bad.html")), TwoCells);
            QVERIFY(failingDisk->makeReadOnly());
            arguments = QStringList{QStringLiteral("--report"), QStringLiteral("report.jsonl"),
                                    QStringLiteral("disk/bad.html"), QStringLiteral("good.html")};
        }
        const test::ProcessResult result = test::runCli(arguments, folder.path(), asNobody);
        // Restored for every row. For rows without a locked folder the call has nothing to change
        // and returns false.
        QFile::setPermissions(folder.filePath(QStringLiteral("locked")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Exit code 1: one input failed, but the run went on.
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.standardError, QStringLiteral("orvello-cli: ") + message + QLatin1Char('\n'));
        const QList<QJsonObject> report =
            reportLines(test::readAll(folder.filePath(QStringLiteral("report.jsonl"))));
        // Exactly two lines: one for the failed input and one for good.html.
        QCOMPARE(report.size(), 2);
        // The report's error is the text shown on standard error, without the prefix and the line
        // break.
        QCOMPARE(report.first()[QStringLiteral("error")].toString(), message);
        const QString goodOutput = arguments.contains(QLatin1String("--output-dir"))
                                       ? folder.filePath(QStringLiteral("out/good_1.csv"))
                                       : folder.filePath(QStringLiteral("good_1.csv"));
        // good.html, named after the failing input, was still converted.
        QCOMPARE(test::readAll(goodOutput), QByteArray("a,b\r\n"));
        if (failure == QLatin1String("kept copy")) {
            // Neither the blocked output nor its kept copy was changed.
            QCOMPARE(test::readAll(folder.filePath(QStringLiteral("out/bad_1.csv"))), QByteArray("newer"));
            QCOMPARE(test::readAll(folder.filePath(QStringLiteral("out/bad_1.csv.orvello-old"))),
                     QByteArray("older"));
        }
    }

    // Files read at once give what reading one after another gives: two inputs with the same
    // name fill the same CSV names in turn, reports come in input order, and an input that an
    // earlier input's conversion replaces is read as it is at its turn.
    void jobsGiveTheResultsOfOneFileAfterAnother_data()
    {
        // Each row holds the --jobs arguments for the concurrent run, which is compared with a
        // --jobs 1 run in a folder of its own.
        QTest::addColumn<QStringList>("jobs");
        QTest::newRow("two") << QStringList{"--jobs", "2"};
        QTest::newRow("more than files") << QStringList{"--jobs", "64"};
        // An empty list leaves the job count to the command's default.
        QTest::newRow("one per core") << QStringList{};
    }

    void jobsGiveTheResultsOfOneFileAfterAnother()
    {
        QFETCH(QStringList, jobs);
        // Builds the same tree in the given folder and runs the command there. It is called once
        // per folder, so neither run can see the other's files.
        const auto runBatch = [](const QString& folderPath, const QStringList& options) {
            const QDir folder(folderPath);
            folder.mkpath(QStringLiteral("one"));
            folder.mkpath(QStringLiteral("two"));
            folder.mkpath(QStringLiteral("out"));
            writeFile(folder.filePath(QStringLiteral("one/page.html")),
                      "<table><tr><td>one<td>first</table><table><tr><td>one<td>second</table>");
            writeFile(folder.filePath(QStringLiteral("two/page.html")),
                      "<table><tr><td>two<td>first</table>");
            writeFile(folder.filePath(QStringLiteral("first.html")), "<table><tr><td>x<td>y</table>");
            // Replaced by first.html's output before its turn: read then, it has no tables.
            writeFile(folder.filePath(QStringLiteral("out/first_1.csv")), "<table><tr><td>stale</table>");
            // The order matters. one/page.html and two/page.html both map to page_N.csv in out,
            // missing.html and /dev/null fail in between, and out/first_1.csv comes after
            // first.html. The inputs are relative and resolve against folderPath.
            QStringList inputs{QStringLiteral("one/page.html"), QStringLiteral("missing.html"),
                               QStringLiteral("first.html"),    QStringLiteral("out/first_1.csv"),
                               QStringLiteral("/dev/null"),     QStringLiteral("two/page.html")};
            // Twelve more small pages give the jobs enough work to overlap.
            for (int index = 0; index < 12; ++index) {
                const QString name = QStringLiteral("many%1.html").arg(index);
                writeFile(folder.filePath(name), "<table><tr><td>" + QByteArray::number(index) + "</table>");
                inputs << name;
            }
            // QStringList(options) makes a copy, so << can append to the const argument.
            test::ProcessResult result = test::runCli(QStringList(options) << QStringLiteral("--output-dir")
                                                                           << QStringLiteral("out") << inputs,
                                                      folderPath);
            // The temporary path differs between the two runs, so it is masked before the messages
            // are compared.
            result.standardError.replace(folderPath, QStringLiteral("FOLDER"));
            return result;
        };

        QTemporaryDir oneAfterAnother;
        QTemporaryDir atOnce;
        // The run with one job is the reference.
        const test::ProcessResult expected =
            runBatch(oneAfterAnother.path(), {QStringLiteral("--jobs"), "1"});
        const test::ProcessResult result = runBatch(atOnce.path(), jobs);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.standardError, expected.standardError);
        // The errors appear in input order: missing.html before /dev/null.
        QCOMPARE(result.standardError, QStringLiteral("orvello-cli: missing.html: No such file or directory\n"
                                                      "orvello-cli: /dev/null: not a regular file\n"));

        const QDir out(atOnce.filePath(QStringLiteral("out")));
        const QStringList names = out.entryList(QDir::Files, QDir::Name);
        QCOMPARE(names,
                 QDir(oneAfterAnother.filePath(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name));
        // Every output file has the same bytes in both runs.
        for (const QString& name : names)
            QCOMPARE(test::readAll(out.filePath(name)),
                     test::readAll(oneAfterAnother.filePath(QStringLiteral("out/") + name)));
        // two/page.html's single table wrote page_1.csv after one/page.html had written page_1 and
        // page_2. page_1 therefore ends with two's text, while page_2 keeps one's second table.
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("page_1.csv"))), QByteArray("two,first\r\n"));
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("page_2.csv"))), QByteArray("one,second\r\n"));
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("first_1.csv"))), QByteArray("x,y\r\n"));
        // Had out/first_1.csv been read before first.html was converted, its stale table would
        // have produced this file.
        QVERIFY(!out.exists(QStringLiteral("first_1_1.csv")));
        // The last input was converted too.
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("many11_1.csv"))), QByteArray("11\r\n"));
    }

    // Names come from lists too, after those on the command line, one a line or NUL-separated,
    // from a file or standard input; each is converted as if it were named on the command line.
    void namesComeFromListsAfterTheArguments_data()
    {
        // Each row holds the arguments added after the output and report options, the bytes of
        // list.txt (a null QByteArray means no list file), standard input, and the names expected
        // in the report in order.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("list");  // list.txt
        QTest::addColumn<QByteArray>("input"); // standard input
        QTest::addColumn<QStringList>("converted");

        // Every name is followed by a NUL, the last one included, so an empty name gives two NULs
        // in a row.
        const auto nulSeparated = [](const QList<QByteArray>& names) {
            QByteArray list;
            for (const QByteArray& name : names)
                list += name + '\0';
            return list;
        };
        const QStringList listed{"first.html", "a b.html", "sub/c.html"};
        // Names on the command line come first and listed names after them, even though
        // --files-from comes first among the arguments.
        QTest::newRow("one a line") << QStringList{"--files-from", "list.txt", "first.html"}
                                    << QByteArray("a b.html\nsub/c.html\n") << QByteArray() << listed;
        // Empty lines are skipped, the CR before each LF is dropped, and a last name with no line
        // break still counts.
        QTest::newRow("CR LF line ends, empty lines, no last line break")
            << QStringList{"--files-from", "list.txt", "first.html"}
            << QByteArray("\r\na b.html\r\n\n\r\nsub/c.html") << QByteArray() << listed;
        // "-" reads the list from standard input.
        QTest::newRow("standard input") << QStringList{"first.html", "--files-from", "-"} << QByteArray()
                                        << QByteArray("a b.html\nsub/c.html\n") << listed;
        // Two lists are read in the order given: list.txt, then standard input.
        QTest::newRow("two lists") << QStringList{"--files-from", "list.txt", "--files-from", "-"}
                                   << QByteArray("sub/c.html\n") << QByteArray("first.html\n")
                                   << QStringList{"sub/c.html", "first.html"};
        // With --null, a line break or CR is part of the name, and the empty entry is skipped.
        QTest::newRow("NUL-separated, a line break and a CR in names")
            << QStringList{"--null", "--files-from", "-"} << QByteArray()
            << nulSeparated({"new\nline.html", "", "a b.html", "carriage\r.html"})
            << QStringList{"new\nline.html", "a b.html", "carriage\r.html"};
        // A folder named in a list is walked like one on the command line, subfolders included.
        QTest::newRow("a folder in a list") << QStringList{"--files-from", "list.txt"} << QByteArray("sub\n")
                                            << QByteArray() << QStringList{"sub/c.html", "sub/deeper/d.html"};
    }

    void namesComeFromListsAfterTheArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, converted);
        // Each page's one cell holds its name, line breaks and CRs made "_" (a page renders them
        // as spaces).
        const auto cellOf = [](const QString& name) {
            // Example: "sub/c.html" gives "c.html", and "new\nline.html" gives "new_line.html".
            return QFileInfo(name).fileName().toUtf8().replace('\n', '_').replace('\r', '_');
        };
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("out")));
        // All six pages exist in every row, so a page that was converted but not expected shows up
        // as an extra file in out.
        for (const char* name : {"first.html", "a b.html", "sub/c.html", "sub/deeper/d.html",
                                 "new\nline.html", "carriage\r.html"}) {
            // Given an absolute path, QDir().mkpath creates sub and sub/deeper as needed.
            QDir().mkpath(QFileInfo(folder.filePath(name)).path());
            writeFile(folder.filePath(name), pageWithCell(cellOf(name)));
        }
        // isNull rather than isEmpty: rows without a list pass a default-constructed QByteArray.
        if (!list.isNull())
            writeFile(folder.filePath(QStringLiteral("list.txt")), list);
        const test::ProcessResult result =
            test::runCli(QStringList{"--output-dir", "out", "--report", "report.jsonl"} + arguments,
                         folder.path(), false, {}, input);
        QCOMPARE(result.standardError, QString());
        QCOMPARE(result.exitCode, 0);
        QStringList expected;
        for (const QString& name : converted) {
            // completeBaseName keeps everything before the last dot, so "a b.html" gives "a
            // b_1.csv".
            const QString csvName = QFileInfo(name).completeBaseName() + QStringLiteral("_1.csv");
            // The expected summary, for example "sub/c.html converted 1 [c_1.csv]". The empty
            // error is trimmed away.
            expected << QStringLiteral("%1 converted 1 [%2]").arg(name, csvName);
            QCOMPARE(test::readAll(folder.filePath(QStringLiteral("out/") + csvName)), cellOf(name) + "\r\n");
        }
        QCOMPARE(summariesOf(test::readAll(folder.filePath(QStringLiteral("report.jsonl"))), folder.path()),
                 expected);
        // count() includes "." and "..". Subtracting 2 leaves the files, which must equal the
        // number of converted inputs exactly.
        QCOMPARE(QDir(folder.filePath(QStringLiteral("out"))).count() - 2, converted.size());
    }

    // One line per input in input order, in a file or on standard output: the tables found, the
    // CSV files written (a table without text keeps its number but has no file), and for a
    // failed input the error report it got on standard error. An input that never reaches the
    // conversion (a name that is not valid UTF-8) has its line in its place too.
    void theReportSaysWhatBecameOfEachInput_data()
    {
        // Each row holds where --report writes.
        QTest::addColumn<QString>("report");
        QTest::newRow("a file") << "report.jsonl";
        // "-" sends the report to standard output.
        QTest::newRow("standard output") << "-";
    }

    void theReportSaysWhatBecameOfEachInput()
    {
        QFETCH(QString, report);
        QTemporaryDir folder;
        // The second table is empty: it keeps number 2 but gets no file, so the files are three_1
        // and three_3.
        writeFile(folder.filePath(QStringLiteral("three.html")),
                  "<table><tr><td>a</table><table><tr></table><table><tr><td>c</table>");
        writeFile(folder.filePath(QStringLiteral("none.html")), "<p>no tables</p>");
        writeFile(folder.filePath(QStringLiteral("tree/one.html")), TwoCells);
        writeFile(folder.filePath(QStringLiteral("tree/two.html")), TwoCells);
        // The list holds a name that is not valid UTF-8, a folder and a page without tables.
        // three.html comes from the command line and so comes first.
        writeFile(folder.filePath(QStringLiteral("list.txt")),
                  "missing.html\ncaf\xE9.html\ntree\nnone.html\n");
        const test::ProcessResult result =
            test::runCli({"--report", report, "three.html", "--files-from", "list.txt"}, folder.path());
        // Exit code 1, because two inputs failed.
        QCOMPARE(result.exitCode, 1);
        const QByteArray written = report == QLatin1String("-")
                                       ? result.standardOutput.toUtf8()
                                       : test::readAll(folder.filePath(QStringLiteral("report.jsonl")));
        // The name that is not UTF-8 shows with a replacement character and keeps its place in
        // list order. tree expands in place into its two files.
        QCOMPARE(
            summariesOf(written, folder.path()),
            (QStringList{"three.html converted 3 [three_1.csv,three_3.csv]",
                         "missing.html failed 0 [] missing.html: No such file or directory",
                         "caf\uFFFD.html failed 0 [] 1 file or folder was skipped because its name is not "
                         "valid UTF-8.",
                         "tree/one.html converted 1 [one_1.csv]", "tree/two.html converted 1 [two_1.csv]",
                         "none.html converted 0 []"}));
        const QList<QJsonObject> lines = reportLines(written);
        // Report paths are absolute; without --output-dir the file lies beside its input.
        QCOMPARE(lines[0][QStringLiteral("files")].toArray().first().toString(),
                 folder.filePath(QStringLiteral("three_1.csv")));
        // A successful input has an empty string as its error. A missing key would read as an
        // undefined value and not compare equal.
        QCOMPARE(lines[0][QStringLiteral("error")], QJsonValue(QString()));
        // The same text must have appeared on standard error with the prefix and a line break.
        const QString missingReport = lines[1][QStringLiteral("error")].toString();
        QVERIFY2(result.standardError.contains(QStringLiteral("orvello-cli: ") + missingReport +
                                               QLatin1Char('\n')),
                 qPrintable(result.standardError + QStringLiteral("\n---\n") + missingReport));
    }

    // Many tables of one file meeting one kind of error give one report with their count, on
    // standard error and in the report, whose files are absolute paths as its inputs are.
    void oneReportPerKindOfErrorAndFile()
    {
        const bool asNobody = ::geteuid() == 0; // root may write read-only files
        if (asNobody) {
            const QString why = test::whyNobodyCannotReach(qEnvironmentVariable("ORVELLO_BIN_DIR"));
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }
        QTemporaryDir folder;
        QByteArray page = "<!DOCTYPE html>";
        // Forty one-cell tables, t1 to t40.
        for (int table = 1; table <= 40; ++table)
            page += "<table><tr><td>t" + QByteArray::number(table) + "</table>";
        writeFile(folder.filePath(QStringLiteral("page.html")), page);
        writeFile(folder.filePath(QStringLiteral("good.html")), TwoCells);
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("out")));
        // The first 30 outputs already exist and are read-only, so tables 1 to 30 fail and 31 to
        // 40 are written.
        for (int table = 1; table <= 30; ++table) {
            const QString csv = folder.filePath(QStringLiteral("out/page_%1.csv").arg(table));
            writeFile(csv, "old");
            // ReadOwner and ReadOther only: nobody has the write bit.
            QVERIFY(QFile::setPermissions(csv, QFile::ReadOwner | QFile::ReadOther));
        }

        const test::ProcessResult result =
            test::runCli({"--output-dir", "out", "--report", "report.jsonl", "page.html", "good.html"},
                         folder.path(), asNobody);

        QCOMPARE(result.exitCode, 1);
        // Thirty failures of one kind give the system's message once, with a count, not thirty
        // lines.
        QCOMPARE(result.standardError.count(QStringLiteral("Permission denied")), 1);
        QVERIFY2(result.standardError.contains(QStringLiteral("(30 tables of this file met this error)")),
                 qPrintable(result.standardError));
        const QList<QJsonObject> lines =
            reportLines(test::readAll(folder.filePath(QStringLiteral("report.jsonl"))));
        // Two lines: page.html and good.html.
        QCOMPARE(lines.size(), 2);
        const QString error = lines[0][QStringLiteral("error")].toString();
        QCOMPARE(error.count(QStringLiteral("Permission denied")), 1);
        QVERIFY2(error.contains(QStringLiteral("(30 tables of this file met this error)")),
                 qPrintable(error));
        QStringList expectedFiles;
        // Only the ten written files are listed, as absolute paths in table order.
        for (int table = 31; table <= 40; ++table)
            expectedFiles << folder.filePath(QStringLiteral("out/page_%1.csv").arg(table));
        QCOMPARE(lines[0][QStringLiteral("files")].toVariant().toStringList(), expectedFiles);
        QCOMPARE(lines[1][QStringLiteral("files")].toVariant().toStringList(),
                 QStringList{folder.filePath(QStringLiteral("out/good_1.csv"))});
        // good.html's line has no error.
        QCOMPARE(lines[1][QStringLiteral("error")].toString(), QString());
    }

    // Without an output folder nothing is converted, and each input's line says why.
    void theReportOfARunWithoutItsOutputFolder()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")), TwoCells);
        const test::ProcessResult result =
            test::runCli({"--output-dir", "nowhere", "--report", "report.jsonl", "page.html"}, folder.path());
        QCOMPARE(result.exitCode, 1);
        // The input's line says "failed" with 0 tables, and its error is the folder message.
        QCOMPARE(summariesOf(test::readAll(folder.filePath(QStringLiteral("report.jsonl"))), folder.path()),
                 QStringList{"page.html failed 0 [] nowhere: no such folder"});
    }

    // Each line is written as soon as its input is done: a job killed while it reads a file
    // leaves the lines of the files before it.
    void aKilledJobLeavesTheLinesOfTheFilesItFinished()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("good.html")), TwoCells);
        writeFile(folder.filePath(QStringLiteral("slow.html")), "sleep"); // the parser sleeps a minute
        // QProcess is used directly instead of runCli, because the test must act while the command
        // is still running.
        QProcess job;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The hook variable is set only in this child's environment.
        environment.insert(QStringLiteral("ORVELLO_PARSER_TEST_HOOKS"), QStringLiteral("1"));
        job.setProcessEnvironment(environment);
        job.setWorkingDirectory(folder.path());
        job.start(qEnvironmentVariable("ORVELLO_BIN_DIR") + QStringLiteral("/orvello-cli"),
                  {"--jobs", "1", "--report", "report.jsonl", "good.html", "slow.html"});
        const QString reportPath = folder.filePath(QStringLiteral("report.jsonl"));
        // Waits up to 30 seconds for good.html's line to be complete on disk.
        QTRY_VERIFY_WITH_TIMEOUT(test::readAll(reportPath).endsWith('\n'), 30000);
        // The job is still running, which shows that the line was written as soon as good.html was
        // done and not at exit.
        QCOMPARE(job.state(), QProcess::Running);
        // On Unix, kill sends SIGKILL, so the command gets no chance to write anything more.
        job.kill();
        QVERIFY(job.waitForFinished());
        // Only good.html has a line; slow.html has none.
        QCOMPARE(summariesOf(test::readAll(reportPath), folder.path()),
                 QStringList{"good.html converted 1 [good_1.csv]"});
    }

    // --quiet: no error reports, notices or progress; the exit status and the report tell. What
    // is wrong with the command itself is still said.
    void quietSaysOnlyWhatIsWrongWithTheCommand_data()
    {
        // Each row holds the arguments placed after --quiet, the exit code, and the exact standard
        // error.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");

        // A missing file still fails the run with exit code 1, but silently.
        QTest::newRow("a missing file") << QStringList{"missing.html", "page.html"} << 1 << "";
        // The character in euro.html has no ISO-8859-1 form. That notice is suppressed, and the
        // run exits with 0.
        QTest::newRow("a character the encoding cannot hold")
            << QStringList{"--encoding", "ISO-8859-1", "euro.html"} << 0 << "";
        // The list holds a name that is not valid UTF-8. The notice is dropped, but the exit code
        // still shows the failure.
        QTest::newRow("a name that is not valid UTF-8") << QStringList{"--files-from", "list.txt"} << 1 << "";
        // A missing output folder is a problem with the command itself, so it is still reported.
        QTest::newRow("no output folder") << QStringList{"--output-dir", "nowhere", "page.html"} << 1
                                          << "orvello-cli: nowhere: no such folder\n";
        // Giving no files is a usage error and is reported with exit code 2.
        QTest::newRow("no files") << QStringList{} << 2 << "orvello-cli: no input files (see --help)\n";
    }

    void quietSaysOnlyWhatIsWrongWithTheCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")), TwoCells);
        writeFile(folder.filePath(QStringLiteral("euro.html")), pageWithCell("5 \xE2\x82\xAC"));
        writeFile(folder.filePath(QStringLiteral("list.txt")), "caf\xE9.html\npage.html\n");
        // --quiet is placed first, before the row's arguments.
        const QStringList quiet = QStringList{"--quiet"} + arguments;
        const test::ProcessResult result = test::runCli(quiet, folder.path());
        QCOMPARE(result.standardError, said);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.standardOutput, QString());
        // Without --quiet, the same command has something to say.
        QVERIFY(!test::runCli(arguments, folder.path()).standardError.isEmpty());
    }

    // --quiet also keeps a terminal free of progress.
    void quietShowsNoProgressOnATerminal()
    {
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty())
            QSKIP("needs script (util-linux) for a terminal");
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")), TwoCells);
        const QString cli = qEnvironmentVariable("ORVELLO_BIN_DIR") + QStringLiteral("/orvello-cli");
        // script -q -e -c runs the command on a pseudo-terminal and returns its exit status. The
        // typescript goes to /dev/null, and the terminal's output comes back on script's standard
        // output.
        const auto shown = [&](const QString& options) {
            // The path is single-quoted because script hands the string to a shell.
            return test::runProgram(
                       script, {"-qec", QStringLiteral("'%1' %2 page.html").arg(cli, options), "/dev/null"},
                       folder.path())
                .standardOutput;
        };
        // On a terminal, the command shows progress naming the file.
        QVERIFY2(shown(QString()).contains(QStringLiteral("Processing: page.html")),
                 qPrintable(shown(QString())));
        // With --quiet, the terminal shows nothing.
        QCOMPARE(shown(QStringLiteral("--quiet")), QString());
    }

    // Shards of a list run through GNU parallel write the files one run over the whole list
    // writes, byte for byte, and their reports together are its report.
    void shardsThroughGnuParallelWriteWhatOneRunWrites()
    {
        const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
        if (parallel.isEmpty())
            QSKIP("GNU parallel is not installed (Debian package parallel)");
        QTemporaryDir folder;
        QByteArray list; // NUL-separated, as find -print0 writes it
        for (int index = 0; index < 30; ++index) {
            // Name 7 holds a line break and name 8 holds quotes and an apostrophe; the rest
            // contain a space.
            QString name = QStringLiteral("pages/page %1.html").arg(index);
            if (index == 7)
                name = QStringLiteral("pages/new\nline.html");
            else if (index == 8)
                name = QStringLiteral("pages/it's \"quoted\".html");
            QByteArray page;
            // Each page has index % 3 + 1 tables: page 0 has 1, page 1 has 2, page 2 has 3. So 30
            // pages make 10 × (1 + 2 + 3) = 60 files.
            for (int table = 0; table <= index % 3; ++table)
                page += "<table><tr><td>" + QByteArray::number(index) + "<td>\xC3\xA9, \"x\"</table>";
            writeFile(folder.filePath(name), "<meta charset=utf-8>" + page);
            // Every name is followed by a NUL, the format that --null and parallel -0 read.
            list += name.toUtf8() + '\0';
        }
        for (const char* output : {"whole", "shards"})
            QVERIFY(QDir(folder.path()).mkdir(QString::fromLatin1(output)));
        const QString cli = qEnvironmentVariable("ORVELLO_BIN_DIR") + QStringLiteral("/orvello-cli");

        // The reference run reads all 30 names from standard input.
        const test::ProcessResult whole =
            test::runCli({"--quote", "as-needed", "--output-dir", "whole", "--report", "whole.jsonl",
                          "--null", "--files-from", "-"},
                         folder.path(), false, {}, list);
        QCOMPARE(whole.exitCode, 0);
        // parallel -0 reads NUL-separated names, -n 8 puts 8 of them into each command, and -j 2
        // runs two commands at once. {#} numbers each shard's report and {} expands to its names.
        // 30 names in groups of 8 give 4 commands, hence reports 1 to 4.
        const test::ProcessResult shards =
            test::runProgram(parallel,
                             {"--will-cite", "-0", "-j", "2", "-n", "8", cli, "--quiet", "--quote",
                              "as-needed", "--output-dir", "shards", "--report", "report-{#}.jsonl", "{}"},
                             folder.path(), false, {}, list);
        QCOMPARE(shards.standardError, QString());
        QCOMPARE(shards.exitCode, 0);

        const QStringList names =
            QDir(folder.filePath(QStringLiteral("whole"))).entryList(QDir::Files, QDir::Name);
        // 60, as worked out for the pages above.
        QCOMPARE(names.size(), 60);
        QCOMPARE(QDir(folder.filePath(QStringLiteral("shards"))).entryList(QDir::Files, QDir::Name), names);
        for (const QString& name : names)
            QCOMPARE(test::readAll(folder.filePath(QStringLiteral("shards/") + name)),
                     test::readAll(folder.filePath(QStringLiteral("whole/") + name)));
        QByteArray shardReports;
        // Joined in shard order, the four reports must summarise to the same lines as the whole
        // run's report.
        for (int shard = 1; shard <= 4; ++shard)
            shardReports += test::readAll(folder.filePath(QStringLiteral("report-%1.jsonl").arg(shard)));
        QCOMPARE(summariesOf(shardReports, folder.path()),
                 summariesOf(test::readAll(folder.filePath(QStringLiteral("whole.jsonl"))), folder.path()));
    }

    // Standard input and pipes, from real shells: read once, in the charset they declare; the
    // CSV files of standard input are named stdin_<n>.csv.
    void standardInputAndPipes_data()
    {
        // Each row holds a bash script run in a folder containing page.html (ThreeTables), the
        // exact standard output, and the files expected besides page.html, each as "name=content".
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("files");

        // --stdout writes the tables one after another with an empty line between them. The empty
        // second table contributes nothing.
        QTest::newRow("a pipeline into -") << "cat page.html | \"$cli\" - --stdout --eol lf"
                                           << "a,b\n\nc\n"
                                           << QStringList{};
        // <(…) gives a /dev/fd path, which is read like standard input.
        QTest::newRow("process substitution") << "\"$cli\" --stdout --eol lf <(cat page.html)"
                                              << "a,b\n\nc\n"
                                              << QStringList{};
        // Files from a process substitution are named stdin_N, not after their /dev/fd path.
        QTest::newRow("process substitution's files are named as standard input's")
            << "\"$cli\" --eol lf <(cat page.html)"
            << "" << QStringList{"stdin_1.csv=a,b\n", "stdin_3.csv=c\n"};
        // A FIFO named on the command line keeps its own name for the outputs. The script removes
        // it, so filesIn sees only the outputs.
        QTest::newRow("a FIFO named on the command line")
            << "mkfifo fifo.html; cat page.html > fifo.html & \"$cli\" --eol lf fifo.html; wait; rm fifo.html"
            << "" << QStringList{"fifo_1.csv=a,b\n", "fifo_3.csv=c\n"};
        // With --output-dir, standard input's files go into that folder.
        QTest::newRow("standard input's files")
            << "mkdir out; cat page.html | \"$cli\" - --output-dir out --eol lf"
            << "" << QStringList{"out/stdin_1.csv=a,b\n", "out/stdin_3.csv=c\n"};
        QTest::newRow("standard input's files in the current folder")
            << "cat page.html | \"$cli\" - --eol lf"
            << "" << QStringList{"stdin_1.csv=a,b\n", "stdin_3.csv=c\n"};
        // The cell's byte is read in the charset the page declares and written out as UTF-8.
        QTest::newRow("standard input in the charset it declares")
            << "printf '<meta charset=windows-1252><table><tr><td>caf\\xe9</table>' | \"$cli\" - --stdout "
               "--encoding utf-8"
            << "caf\u00e9\r\n"
            << QStringList{};
        // Standard input is read once, and both "-" inputs give the same table.
        QTest::newRow("- twice reads standard input once")
            << "cat page.html | \"$cli\" - - --json --table 1"
            << "{\"path\":\"-\",\"table\":1,\"rows\":[[\"a\",\"b\"]]}\n"
               "{\"path\":\"-\",\"table\":1,\"rows\":[[\"a\",\"b\"]]}\n"
            << QStringList{};
        // grep keeps only the path field of the report, and the CSV files are still written.
        QTest::newRow("the report names standard input -")
            << "cat page.html | \"$cli\" - --report - --eol lf | grep -o '\"path\":\"[^\"]*\"'"
            << "\"path\":\"-\"\n"
            << QStringList{"stdin_1.csv=a,b\n", "stdin_3.csv=c\n"};
        // The grid pads the shorter row with empty strings up to three columns.
        QTest::newRow("JSON rows of the grid")
            << "printf '<table><tr><td colspan=2>a<td>b<tr><td>c</table>' | \"$cli\" - --json --spans repeat"
            << "{\"path\":\"-\",\"table\":1,\"rows\":[[\"a\",\"a\",\"b\"],[\"c\",\"\",\"\"]]}\n"
            << QStringList{};
        // The JSON rows hold the plain cell text: no quoting, no guard apostrophe, no tab
        // delimiter, and UTF-8 whatever --encoding says.
        QTest::newRow("JSON fields before quoting, the guard and the encoding")
            << "printf '<meta charset=utf-8><table><tr><td>=1,\"x\"\\\\<td>\xC3\xA9</table>' | "
               "\"$cli\" - --json --quote always --guard-formulas --encoding windows-1252 --tab"
            << "{\"path\":\"-\",\"table\":1,\"rows\":[[\"=1,\\\"x\\\"\\\\\",\"\u00e9\"]]}\n"
            << QStringList{};
        // Empty input gives no output, no error and exit code 0.
        QTest::newRow("an empty standard input") << "\"$cli\" - --stdout < /dev/null"
                                                 << "" << QStringList{};
    }

    void standardInputAndPipes()
    {
        QFETCH(QString, script);
        QFETCH(QString, output);
        QFETCH(QStringList, files);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")), ThreeTables);
        const test::ProcessResult result = shell(script, folder.path());
        // On failure, the command's standard error is printed.
        QVERIFY2(result.exitCode == 0, qPrintable(result.standardError));
        QCOMPARE(result.standardError, QString());
        QCOMPARE(result.standardOutput, output);
        // page.html itself remains in the folder in every row.
        files << "page.html=" + QString::fromUtf8(ThreeTables);
        files.sort();
        QCOMPARE(filesIn(folder.path()), files);
    }

    // --stdout writes what the files hold, one table after another with an empty line between
    // two, in the same encoding (its mark once, at the start); nothing goes to disk.
    void standardOutputHoldsWhatTheFilesHold_data()
    {
        // Each row holds the options, the mark expected once at the start, and the empty line in
        // the row's encoding and line end.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<QByteArray>("emptyLine");

        QTest::newRow("defaults") << QStringList{} << QByteArray() << QByteArray("\r\n");
        QTest::newRow("rfc4180") << QStringList{"--rfc4180"} << QByteArray() << QByteArray("\r\n");
        QTest::newRow("grid, all quoted, guarded")
            << QStringList{"--spans", "repeat", "--quote", "always", "--guard-formulas"} << QByteArray()
            << QByteArray("\r\n");
        QTest::newRow("tabs and LF") << QStringList{"--tab", "--eol", "lf"} << QByteArray()
                                     << QByteArray("\n");
        QTest::newRow("UTF-8 with its mark")
            << QStringList{"--encoding", "utf-8-bom"} << QByteArray("\xEF\xBB\xBF") << QByteArray("\r\n");
        // The UTF-16LE line end contains NULs, so its length of 4 is given explicitly.
        QTest::newRow("UTF-16LE") << QStringList{"--encoding", "utf-16le"} << QByteArray("\xFF\xFE")
                                  << QByteArray("\r\0\n\0", 4);
    }

    void standardOutputHoldsWhatTheFilesHold()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, mark);
        QFETCH(QByteArray, emptyLine);
        QTemporaryDir folder;
        // Three tables, the middle one empty, so the files are page_1 and page_3.
        writeFile(folder.filePath(QStringLiteral("page.html")),
                  MergedAndAwkward + "<table></table><table><tr><td>\xC3\xA9t\xC3\xA9<td>+1</table>");
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("out")));
        // This run writes the files that the streamed output must match.
        const test::ProcessResult files =
            test::runCli(options + QStringList{"--output-dir", "out", "page.html"}, folder.path());
        QVERIFY2(files.exitCode == 0, qPrintable(files.standardError));
        // Single-quotes each option for bash; none of them contains a quote.
        const QStringList quoted = [&] {
            QStringList words;
            for (const QString& option : options)
                words << QLatin1Char('\'') + option + QLatin1Char('\'');
            return words;
        }();
        const test::ProcessResult streamed =
            shell("\"$cli\" " + quoted.join(u' ') + " --stdout page.html > stdout.csv", folder.path());
        QVERIFY2(streamed.exitCode == 0, qPrintable(streamed.standardError));
        // The expected output is built from the files: the mark once, then each file without its
        // mark.
        QByteArray expected = mark;
        for (const char* name : {"out/page_1.csv", "out/page_3.csv"}) {
            // expected grows past the mark only after the first file, so the empty line goes
            // between files and never before the first.
            if (expected.size() > mark.size())
                expected += emptyLine;
            expected += test::readAll(folder.filePath(QLatin1String(name))).mid(mark.size());
        }
        QCOMPARE(test::readAll(folder.filePath(QStringLiteral("stdout.csv"))), expected);
        // --stdout wrote nothing to out; only the two files from the earlier run are there.
        QCOMPARE(QDir(folder.filePath(QStringLiteral("out"))).entryList(QDir::Files),
                 (QStringList{"page_1.csv", "page_3.csv"}));
    }

    // --table, --select and --match pick the same tables for files, --json, --list and the
    // report, each keeping its number; together they pick what all of them pick.
    void pickedTablesKeepTheirNumbers_data()
    {
        // Each row holds the picking options and the expected table numbers of nested.html, in
        // order. The report below says that page has 8 tables.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QList<int>>("tables");

        // Single numbers and ranges can be mixed in one list.
        QTest::newRow("numbers and a range") << QStringList{"--table", "1,4-6"} << QList<int>{1, 4, 5, 6};
        // A range past the end stops at the last table, 8.
        QTest::newRow("a range past the last table") << QStringList{"--table", "7-99"} << QList<int>{7, 8};
        QTest::newRow("nested tables by selector")
            << QStringList{"--select", "td table"} << QList<int>{3, 4, 5};
        // Both options together keep the tables both pick: 3, 4, 5 and 4 to 8 give 4 and 5.
        QTest::newRow("selector and numbers")
            << QStringList{"--select", "td table", "--table", "4-8"} << QList<int>{4, 5};
        // The pattern is matched against cell and caption text; (?i) makes it ignore case.
        QTest::newRow("a pattern in cells and captions")
            << QStringList{"--match", "(?i)inner|deepest"} << QList<int>{2, 3, 4, 5};
        QTest::newRow("selector and pattern")
            << QStringList{"--select", ".wikitable", "--match", "Tea"} << QList<int>{1};
        QTest::newRow("a selector that matches no table")
            << QStringList{"--select", "table.none"} << QList<int>{};
        // td matches elements, none of them tables, so no table is picked and the run still exits
        // with 0.
        QTest::newRow("a selector that matches no table element")
            << QStringList{"--select", "td"} << QList<int>{};
    }

    void pickedTablesKeepTheirNumbers()
    {
        QFETCH(QStringList, options);
        QFETCH(QList<int>, tables);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")),
                  test::readAll(QStringLiteral(ORVELLO_TEST_DATA_DIR "/selectors/nested.html")));
        const test::ProcessResult files =
            test::runCli(options + QStringList{"--report", "report.jsonl", "page.html"}, folder.path());
        QVERIFY2(files.exitCode == 0, qPrintable(files.standardError));
        QStringList expectedFiles{QStringLiteral("page.html"), QStringLiteral("report.jsonl")};
        QStringList reported;
        for (const int table : tables) {
            expectedFiles << QStringLiteral("page_%1.csv").arg(table);
            reported << folder.filePath(QStringLiteral("page_%1.csv").arg(table));
        }
        expectedFiles.sort();
        // Only the picked tables get files, numbered as in the whole page.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), expectedFiles);
        const QJsonObject report =
            reportLines(test::readAll(folder.filePath(QStringLiteral("report.jsonl")))).first();
        QCOMPARE(report[QStringLiteral("files")].toVariant().toStringList(), reported);
        // "tables" counts every table in the page, whether picked or not.
        QCOMPARE(report[QStringLiteral("tables")].toInt(), 8);
        // --json and --list must pick the same numbers.
        for (const char* form : {"--json", "--list"}) {
            const test::ProcessResult lines =
                test::runCli(options + QStringList{form, "page.html"}, folder.path());
            QVERIFY2(lines.exitCode == 0, qPrintable(lines.standardError));
            QCOMPARE(tableNumbersOf(lines.standardOutput), tables);
        }
    }

    // What --list says of each table, those without text included.
    void listingDescribesEveryTable()
    {
        QTemporaryDir folder;
        // Table 1 has an id, two classes and a caption with surrounding spaces and a tab. Table 2
        // holds table 3 in a cell, and table 4 is empty.
        writeFile(
            folder.filePath(QStringLiteral("page.html")),
            "<table id=a class='x y'><caption> Cap\ttion </caption><tr><th>h1<th>h\"2<tr><td colspan=3>wide"
            "</table><table><tr><td><table id=in><tr><td></table></table><table></table>");
        const test::ProcessResult result = test::runCli({"--list", "page.html"}, folder.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.standardError));
        // The caption is trimmed and its tab becomes a space. columns is 3 because of the colspan,
        // while first_row holds the two header cells. The nested table has depth 1 and parent 2,
        // and the empty table reports 0 rows, 0 columns and has_text false. The final empty string
        // is the piece after the last line break.
        QCOMPARE(result.standardOutput.split(u'\n'),
                 (QStringList{"{\"path\":\"page.html\",\"table\":1,\"rows\":2,\"columns\":3,\"depth\":0,"
                              "\"parent\":null,\"id\":\"a\","
                              "\"class\":\"x y\",\"caption\":\"Cap "
                              "tion\",\"first_row\":[\"h1\",\"h\\\"2\"],\"has_text\":true}",
                              "{\"path\":\"page.html\",\"table\":2,\"rows\":1,\"columns\":1,\"depth\":0,"
                              "\"parent\":null,\"id\":\"\","
                              "\"class\":\"\",\"caption\":\"\",\"first_row\":[\"\"],\"has_text\":true}",
                              "{\"path\":\"page.html\",\"table\":3,\"rows\":1,\"columns\":1,\"depth\":1,"
                              "\"parent\":2,\"id\":\"in\","
                              "\"class\":\"\",\"caption\":\"\",\"first_row\":[\"\"],\"has_text\":true}",
                              "{\"path\":\"page.html\",\"table\":4,\"rows\":0,\"columns\":0,\"depth\":0,"
                              "\"parent\":null,\"id\":\"\","
                              "\"class\":\"\",\"caption\":\"\",\"first_row\":[],\"has_text\":false}",
                              ""}));
        // --list writes no files.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("page.html")});
    }

    // jq reads --list and --json as the recipes use them.
    void jqReadsTheLines_data()
    {
        // Each row holds a bash script using jq and its exact standard output.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("output");

        // --list gives each table's depth and parent, so nesting can be queried.
        QTest::newRow("nested tables and their tables")
            << "\"$cli\" --list page.html | jq -r 'select(.depth > 0) | \"\\(.table) in \\(.parent)\"'"
            << "3 in 2\n4 in 2\n5 in 4\n";
        QTest::newRow("captions") << "\"$cli\" --list page.html | jq -r 'select(.caption != \"\") | .caption'"
                                  << "Prices\nDeepest\nLes prix\n";
        QTest::newRow("a cell of the table that matches")
            << "\"$cli\" --json --match Population page.html | jq -r '.rows[1][1]'"
            << "17,000,000\n";
        // The picked tables keep their page numbers, 1 and 3.
        QTest::newRow("the tables a selector picks, from standard input")
            << "cat page.html | \"$cli\" - --select 'table.wikitable' --json | jq -c '[.table, .rows[0]]'"
            << "[1,[\"Item\",\"Price\"]]\n[3,[\"Inner\"]]\n";
        // jq -r prints the cell raw, so its line break comes out as a real newline.
        QTest::newRow("cells with line breaks and quotes stay whole")
            << "\"$cli\" --json --table 2 page.html | jq -r '.rows[0][1]'"
            << "Deepest\nx\n";
    }

    void jqReadsTheLines()
    {
        QFETCH(QString, script);
        QFETCH(QString, output);
        // Skipped when jq is not on the PATH.
        if (QStandardPaths::findExecutable(QStringLiteral("jq")).isEmpty())
            QSKIP("jq is not installed (build.sh installs it)");
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")),
                  test::readAll(QStringLiteral(ORVELLO_TEST_DATA_DIR "/selectors/nested.html")));
        // pipefail makes a failing orvello-cli fail the script even though jq ends the pipeline.
        const test::ProcessResult result = shell("set -o pipefail; " + script, folder.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.standardError));
        QCOMPARE(result.standardOutput, output);
    }

    // A full standard output is said as a write error, and the run fails.
    void aFullStandardOutputFails()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")), TwoCells);
        // Every form that writes to standard output is checked.
        for (const char* form : {"--stdout", "--json", "--list"}) {
            // /dev/full refuses every write with "No space left on device", so the command must
            // notice the error instead of losing it.
            const test::ProcessResult result = shell(
                QStringLiteral("\"$cli\" %1 page.html > /dev/full").arg(QLatin1String(form)), folder.path());
            QCOMPARE(result.exitCode, 1);
            QCOMPARE(result.standardError,
                     QStringLiteral(
                         "orvello-cli: page.html: cannot write standard output: No space left on device\n"));
        }
    }

    void timeLimit()
    {
        // Set on this process around the run and unset right after it. With it set, the page
        // "sleep" is read slowly.
        qputenv("ORVELLO_PARSER_TEST_HOOKS", "1");
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("slow.html")), "sleep");
        writeFile(folder.filePath(QStringLiteral("good.html")), TwoCells);
        // One second: the slow page exceeds it, and good.html is still converted afterwards.
        const test::ProcessResult result =
            test::runCli({QStringLiteral("--time-limit"), QStringLiteral("1"), QStringLiteral("slow.html"),
                          QStringLiteral("good.html")},
                         folder.path());
        // Unset before the checks, so a failing QCOMPARE cannot leave it set for later cases.
        qunsetenv("ORVELLO_PARSER_TEST_HOOKS");
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(
            result.standardError,
            QStringLiteral("orvello-cli: slow.html: The file took longer than the time limit of 1 second to "
                           "read\n"));
        // The input after the timed-out one was still converted.
        QCOMPARE(test::readAll(folder.filePath(QStringLiteral("good_1.csv"))), QByteArray("a,b\r\n"));
    }
};

// Runs the cases without a GUI application object. The moc include below supplies the Q_OBJECT
// code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(BatchCommandTest)
#include "tst_batchcommand.moc"
