#include "parserbudget.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace orvello;

namespace {

using test::writeFile;

const QByteArray TwoCells = "<!DOCTYPE html><table><tr><td>a<td>b</table>";

struct Report
{
    QString file;
    QString description;
};

// The error reports on the batch command's standard error, in the order printed.
QList<Report> reportsIn(const QString& standardError)
{
    static const QRegularExpression report(QStringLiteral("^orvello-cli: ([^:]*): (.*)$"),
                                           QRegularExpression::MultilineOption);
    QList<Report> reports;
    for (const QRegularExpressionMatch& match : report.globalMatch(standardError))
        reports.push_back({QFileInfo(match.captured(1)).fileName(), match.captured(2)});
    return reports;
}

} // namespace

class HostileInputTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVELLO_BIN_DIR") + QStringLiteral("/orvello-cli")),
                 "orvello-cli is not built");
    }

    // One run through every kind of input a careless or hostile user may hand over: each costs
    // at most its own report, within the time limit, and the file after them converts.
    void everyHostileInputInOneRun()
    {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        QVERIFY(dir.mkdir(QStringLiteral("out")));
        QVERIFY(dir.mkdir(QStringLiteral("folder.html")));
        // A FIFO in a folder is passed over (one named is read, and this one has no writer); a
        // device named is refused.
        QCOMPARE(
            ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("folder.html/pipe.html"))).constData(),
                     0600),
            0);
        QByteArray randomBytes(1 << 20, Qt::Uninitialized);
        QRandomGenerator random(20240531);
        random.fillRange(reinterpret_cast<quint32*>(randomBytes.data()), randomBytes.size() / 4);
        writeFile(dir.filePath(QStringLiteral("random.html")), randomBytes);
        writeFile(dir.filePath(QStringLiteral("nul.html")),
                  QByteArray("<table><tr><td>a<td>b</table>\0<table><tr><td>c<td>d</table>", 59));
        // Every table is one row of one empty cell: with an empty delimiter none gives a file
        // (300,000 files would measure the disk, not the parser).
        writeFile(dir.filePath(QStringLiteral("tables.html")),
                  QByteArray("<table><tr><td>").repeated(300000));
        writeFile(dir.filePath(QStringLiteral("divs.html")), QByteArray("<div>").repeated(100000) + "deep");
        writeFile(dir.filePath(QStringLiteral("spans.html")),
                  "<table><tr><td>" + QByteArray("<span>").repeated(50000) + "x</table>");
        QByteArray attributes = "<div";
        for (int attribute = 0; attribute < 100000; ++attribute)
            attributes += " a" + QByteArray::number(attribute) + "=1";
        writeFile(dir.filePath(QStringLiteral("attributes.html")), attributes + ">x</div>");
        writeFile(dir.filePath(QStringLiteral("good.html")), TwoCells);

        const QStringList inputs{"missing.html", "folder.html", "/dev/zero",  "random.html",     "nul.html",
                                 "tables.html",  "divs.html",   "spans.html", "attributes.html", "good.html"};
        // Parsing the divs and the attributes takes tens of seconds; the limit makes them quick.
        const test::ProcessResult result =
            test::runCli(QStringList{"--time-limit", "10", "--delimiter", "", "--output-dir", "out"} + inputs,
                         folder.path());
        QVERIFY2(result.exitCode == 0 || result.exitCode == 1, qPrintable(result.standardError));
        QVERIFY2(!result.standardError.contains(QStringLiteral("Sanitizer")),
                 qPrintable(result.standardError));

        const QString timeLimit =
            QStringLiteral("The file took longer than the time limit of 10 seconds to read");
        const QHash<QString, QStringList> allowed{
            {"missing.html", {"No such file or directory"}}, {"zero", {"not a regular file"}},
            {"tables.html", {timeLimit, "Out of memory"}},   {"divs.html", {timeLimit, "Out of memory"}},
            {"spans.html", {timeLimit, "Out of memory"}},    {"attributes.html", {timeLimit}},
        };
        const QList<Report> reports = reportsIn(result.standardError);
        QCOMPARE(result.standardError.count(QStringLiteral("orvello-cli: ")), reports.size());
        qsizetype lastInput = -1;
        for (const Report& report : reports) {
            const QString text = report.file + QStringLiteral(": ") + report.description;
            QVERIFY2(allowed.value(report.file).contains(report.description), qPrintable(text));
            const qsizetype input = report.file == QLatin1String("zero") ? 2 : inputs.indexOf(report.file);
            QVERIFY2(input > lastInput, qPrintable(text)); // in input order
            lastInput = input;
        }
        // A folder stands for the files in it (none here), so it is no failure.
        for (const char* mustFail : {"missing.html", "zero"}) {
            QVERIFY2(
                std::ranges::any_of(reports, [&](const Report& report) { return report.file == mustFail; }),
                mustFail);
        }

        const QDir out(dir.filePath(QStringLiteral("out")));
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("nul_1.csv"))), QByteArray("ab\r\n"));
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("nul_2.csv"))), QByteArray("cd\r\n"));
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("good_1.csv"))), QByteArray("ab\r\n"));
        QVERIFY(!out.exists(QStringLiteral("good_2.csv")));
        QCOMPARE(out.entryList({QStringLiteral("tables_*")}), QStringList());
    }

    // Style sheets made to exhaust the parser process: each page still converts, its sheets
    // applied as far as they are sound, with no report.
    void hostileStyleSheetsStillConvert()
    {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        const QByteArray cell = "<table><tr><td>a<span class=\"x y\">b</span>c</table>";
        QByteArray rules;
        for (int rule = 0; rule < 100000; ++rule)
            rules += ".c" + QByteArray::number(rule) + " { display: none }\n";
        const QHash<QString, QByteArray> pages{
            {"rules.html", "<style>" + rules + ".y { display: none }</style>" + cell},
            {"selector.html", "<style>" + QByteArray(".a ").repeated(350000) +
                                  "{ display: none } .y { display: none }</style>" + cell},
            {"nesting.html", "<style>span" + QByteArray(":is(").repeated(250000) + ".x" +
                                 QByteArray(")").repeated(250000) +
                                 " { display: none } .y { display: none }</style>" + cell},
            {"blocks.html", "<style>" + QByteArray("@media screen {").repeated(100000) +
                                ".x { display: inline }" + QByteArray("}").repeated(100000) +
                                ".y { display: none }</style>" + cell},
            {"import-loop.html", "<link rel=stylesheet href=loop.css>" + cell},
            // Selectors the CSS library's own parser never finishes with or crashes on.
            {"junk-selectors.html",
             "<style>[a|]] { display: none }</style><style>[\n\\\n#b\"x\":hover] of ]1en] "
             "{ display: none }</style><style>.y { display: none }</style>" +
                 cell},
            // Each sheet is read apart: what reading one leaves behind would add up.
            {"many-sheets.html", QByteArray("<style>.y { display: none }</style>").repeated(40000) + cell},
            {"not-sheets.html",
             "<link rel=stylesheet href=pipe.css><link rel=stylesheet href=/dev/zero>"
             "<link rel=stylesheet href=file:///dev/urandom><link rel=stylesheet href=big.css>" +
                 cell},
        };
        writeFile(dir.filePath(QStringLiteral("loop.css")),
                  "@import 'loop.css'; @import 'again.css'; .y { display: none }");
        writeFile(dir.filePath(QStringLiteral("again.css")), "@import 'loop.css';");
        writeFile(dir.filePath(QStringLiteral("big.css")),
                  ".y { display: none }" + QByteArray(17 << 20, ' '));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.css"))).constData(), 0600), 0);
        QStringList inputs;
        for (auto page = pages.begin(); page != pages.end(); ++page) {
            writeFile(dir.filePath(page.key()), page.value());
            inputs << page.key();
        }
        const test::ProcessResult result =
            test::runCli(QStringList{"--time-limit", "20"} + inputs, folder.path());
        QCOMPARE(result.standardError, QString());
        QCOMPARE(result.exitCode, 0);
        for (const QString& input : inputs) {
            const QByteArray expected = input == QStringLiteral("not-sheets.html") ? "abc\r\n" : "ac\r\n";
            QCOMPARE(test::readAll(dir.filePath(
                         QString(input).replace(QStringLiteral(".html"), QStringLiteral("_1.csv")))),
                     expected);
        }
    }

    // A CSV that does not fit is reported and leaves nothing behind: no truncated file, no
    // temporary one; the run goes on.
    void aFullDiskLeavesNoPartialFile()
    {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        QVERIFY(dir.mkdir(QStringLiteral("small")));
        const test::SmallFileSystem small(dir.filePath(QStringLiteral("small")));
        if (!small.failure().isEmpty())
            QSKIP(qPrintable(small.failure()));

        QByteArray cells = "<table><tr>";
        for (int cell = 0; cell < 20000; ++cell)
            cells += "<td>cell" + QByteArray::number(cell);
        writeFile(dir.filePath(QStringLiteral("big.html")), cells + "</table>");
        writeFile(dir.filePath(QStringLiteral("good.html")), TwoCells);

        const test::ProcessResult result =
            test::runCli({QStringLiteral("--output-dir"), QStringLiteral("small"), QStringLiteral("big.html"),
                          QStringLiteral("good.html")},
                         folder.path());
        QCOMPARE(result.exitCode, 1);
        const QList<Report> reports = reportsIn(result.standardError);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.front().file, QStringLiteral("big.html"));
        QCOMPARE(reports.front().description,
                 QStringLiteral("cannot write small/big_1.csv: No space left on device"));
        const QDir smallDir(dir.filePath(QStringLiteral("small")));
        QCOMPARE(smallDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("good_1.csv")});
        QCOMPARE(test::readAll(smallDir.filePath(QStringLiteral("good_1.csv"))), QByteArray("a,b\r\n"));
    }

    // Text joined onto the text before it, again and again: each join used to copy the whole
    // text into new memory, so that these pages of under 1 MB took gigabytes. They convert, and
    // so does the file after them.
    void repeatedTextJoinsConvert_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("csv");
        const QByteArray letters = QByteArray(60000, 'a') + "\r\n";
        QTest::newRow("end tags of no element in a cell")
            << "<table><tr><td>" + QByteArray("a</x>").repeated(60000) + "</table>" << letters;
        QTest::newRow("head tags in a cell")
            << "<table><tr><td>" + QByteArray("a<head x=y>").repeated(60000) + "</table>" << letters;
        QTest::newRow("references and columns in a cell")
            << "<table><tr><td>" + QByteArray("a&amp;b<col x=y>").repeated(30000) + "</table>"
            << QByteArray("a&b\r\n");
        QTest::newRow("text put in front of its table")
            << "<table>" + QByteArray("a</x>").repeated(60000) + "<tr><td>end</table>"
            << QByteArray("end\r\n");
    }

    void repeatedTextJoinsConvert()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, csv);
        QTemporaryDir folder;
        const QDir dir(folder.path());
        writeFile(dir.filePath(QStringLiteral("joins.html")), page);
        writeFile(dir.filePath(QStringLiteral("good.html")), TwoCells);
        const test::ProcessResult result =
            test::runCli({QStringLiteral("joins.html"), QStringLiteral("good.html")}, folder.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.standardError));
        QCOMPARE(test::readAll(dir.filePath(QStringLiteral("joins_1.csv"))), csv);
        QCOMPARE(test::readAll(dir.filePath(QStringLiteral("good_1.csv"))), QByteArray("a,b\r\n"));
    }

    // A legitimate table of 30 MB, numbers in cells closed or not: it needs over 80 bytes of
    // parser memory a byte, which its share of the memory budget allows.
    void aDenseTableConverts_data()
    {
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<QByteArray>("rowEnd");
        QTest::newRow("cells not closed") << QByteArray("<td>%1") << QByteArray();
        QTest::newRow("cells closed") << QByteArray("<td>%1</td>") << QByteArray("</tr>");
    }

    void aDenseTableConverts()
    {
        QFETCH(QByteArray, cell);
        QFETCH(QByteArray, rowEnd);
        QTemporaryDir folder;
        const QDir dir(folder.path());
        constexpr int Columns = 10;
        QByteArray row = "<tr>";
        for (int column = 0; column < Columns; ++column)
            row += QByteArray(cell).replace("%1", QByteArray::number(column));
        row += rowEnd;
        const qsizetype rows = (30 << 20) / row.size();
        writeFile(dir.filePath(QStringLiteral("dense.html")), "<table>" + row.repeated(rows) + "</table>");
        writeFile(dir.filePath(QStringLiteral("good.html")), TwoCells);

        const test::ProcessResult result =
            test::runCli({QStringLiteral("dense.html"), QStringLiteral("good.html")}, folder.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.standardError));
        const QByteArray line = "0,1,2,3,4,5,6,7,8,9\r\n";
        const QByteArray written = test::readAll(dir.filePath(QStringLiteral("dense_1.csv")));
        QCOMPARE(written.size(), rows * line.size());
        QVERIFY(written.startsWith(line) && written.endsWith(line));
        QCOMPARE(written.count(line), rows);
        QCOMPARE(test::readAll(dir.filePath(QStringLiteral("good_1.csv"))), QByteArray("a,b\r\n"));
    }

    // More jobs than the machine has cores and than its limits on open files or processes leave
    // room for: fewer parsers take every file, none fails.
    void aThousandJobsUnderLowLimitsConvertEverything_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("64 open files") << QStringLiteral("ulimit -n 64") << false;
        // The process limit binds no superuser, and counts all of the user's processes and
        // threads: the user "nobody" has few, and room for 30 more.
        QTest::newRow("30 more processes")
            << QStringLiteral("ulimit -u %1").arg(tasksOfUser(test::Nobody) + 30) << true;
    }

    void aThousandJobsUnderLowLimitsConvertEverything()
    {
        QFETCH(QString, limit);
        QFETCH(bool, asNobody);
        if (asNobody) {
            if (::geteuid() != 0)
                QSKIP("a process limit needs the tests to run as root, to run as nobody");
            const QString why = test::whyNobodyCannotReach(qEnvironmentVariable("ORVELLO_BIN_DIR"));
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }
        QTemporaryDir folder;
        const QDir dir(folder.path());
        QVERIFY(dir.mkdir(QStringLiteral("out")));
        constexpr int Files = 300;
        QStringList names;
        for (int file = 0; file < Files; ++file) {
            names.push_back(QStringLiteral("page%1.html").arg(file));
            writeFile(dir.filePath(names.back()), TwoCells);
        }
        const test::ProcessResult result = test::runProgram(
            QStringLiteral("/bin/bash"),
            QStringList{QStringLiteral("-c"), limit + QStringLiteral(" && exec \"$0\" \"$@\""),
                        qEnvironmentVariable("ORVELLO_BIN_DIR") + QStringLiteral("/orvello-cli"),
                        QStringLiteral("--jobs"), QStringLiteral("1000"), QStringLiteral("--output-dir"),
                        QStringLiteral("out")} +
                names,
            folder.path(), asNobody);
        QVERIFY2(result.exitCode == 0, qPrintable(result.standardError.left(2000)));
        QCOMPARE(result.standardError, QString());
        for (int file = 0; file < Files; ++file)
            QCOMPARE(test::readAll(dir.filePath(QStringLiteral("out/page%1_1.csv").arg(file))),
                     QByteArray("a,b\r\n"));
    }
};

QTEST_GUILESS_MAIN(HostileInputTest)
#include "tst_hostileinput.moc"
