#include "icuconvert.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvello;

namespace {

using test::writeFile;

const QByteArray TwoCells = "<!DOCTYPE html><table><tr><td>a<td>b</table>";
// A merged cell, a formula, a number, a delimiter and quotes.
const QByteArray MergedAndAwkward =
    "<!DOCTYPE html><table><tr><td colspan=2>=a, \"b\"<td>-5</tr><tr><td>c<td>d<td>e</table>";

// A page whose one table has one cell holding `text` (UTF-8).
QByteArray pageWithCell(const QByteArray& text)
{
    return "<!DOCTYPE html><meta charset=utf-8><table><tr><td>" + text + "</table>";
}

// What orvello-cli makes of `page`, saved as page.html in a folder of its own, with `options`.
struct PageConversion
{
    QString input; // the page's path
    test::ProcessResult run;
    QByteArray csv; // page_1.csv
};

PageConversion convertPage(const QByteArray& page, const QStringList& options)
{
    QTemporaryDir folder;
    PageConversion conversion{folder.filePath(QStringLiteral("page.html")), {}, {}};
    writeFile(conversion.input, page);
    conversion.run = test::runCli(options + QStringList{QStringLiteral("page.html")}, folder.path());
    conversion.csv = test::readAll(folder.filePath(QStringLiteral("page_1.csv")));
    return conversion;
}

// `bytes` read back from the character set ICU knows as `charset`, as UTF-8.
QByteArray decoded(const QByteArray& bytes, const char* charset)
{
    const orvello::Converter source = orvello::openConverter(charset);
    const orvello::Converter target = orvello::openConverter("UTF-8");
    if (!source || !target)
        return {};
    return test::bytesOf(orvello::convertText(*target, *source, test::view(bytes)));
}

} // namespace

class BatchCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(qEnvironmentVariable("ORVELLO_BIN_DIR") + QStringLiteral("/orvello-cli")),
                 "orvello-cli is not built");
    }

    // The delimiter and output options, each on a page that shows what it changes.
    void optionsShapeTheFile_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("csv");

        QTest::newRow("default") << TwoCells << QStringList{} << QByteArray("a,b\r\n");
        QTest::newRow("comma") << TwoCells << QStringList{"--comma"} << QByteArray("a,b\r\n");
        QTest::newRow("comma-space") << TwoCells << QStringList{"--comma-space"} << QByteArray("a, b\r\n");
        QTest::newRow("semicolon") << TwoCells << QStringList{"--semicolon"} << QByteArray("a;b\r\n");
        QTest::newRow("tab") << TwoCells << QStringList{"--tab"} << QByteArray("a\tb\r\n");
        QTest::newRow("own text") << TwoCells << QStringList{"--delimiter", " :: "}
                                  << QByteArray("a :: b\r\n");
        QTest::newRow("own text, empty")
            << TwoCells << QStringList{"--delimiter", ""} << QByteArray("ab\r\n");
        // The output options.
        QTest::newRow("defaults: text as it is, rows as in the page")
            << MergedAndAwkward << QStringList{} << QByteArray("=a, \"b\",-5\r\nc,d,e\r\n");
        QTest::newRow("quoting as needed") << MergedAndAwkward << QStringList{"--quote", "as-needed"}
                                           << QByteArray("\"=a, \"\"b\"\"\",-5\r\nc,d,e\r\n");
        QTest::newRow("quoting always") << MergedAndAwkward << QStringList{"--quote", "always"}
                                        << QByteArray("\"=a, \"\"b\"\"\",\"-5\"\r\n\"c\",\"d\",\"e\"\r\n");
        QTest::newRow("merged cells repeated") << MergedAndAwkward << QStringList{"--spans", "repeat"}
                                               << QByteArray("=a, \"b\",=a, \"b\",-5\r\nc,d,e\r\n");
        QTest::newRow("merged cells blank") << MergedAndAwkward << QStringList{"--spans", "blank"}
                                            << QByteArray("=a, \"b\",,-5\r\nc,d,e\r\n");
        QTest::newRow("LF") << MergedAndAwkward << QStringList{"--eol", "lf"}
                            << QByteArray("=a, \"b\",-5\nc,d,e\n");
        QTest::newRow("formula guard") << MergedAndAwkward << QStringList{"--guard-formulas"}
                                       << QByteArray("'=a, \"b\",-5\r\nc,d,e\r\n");
        QTest::newRow("RFC 4180") << MergedAndAwkward << QStringList{"--rfc4180"}
                                  << QByteArray("\"=a, \"\"b\"\"\",-5\r\nc,d,e\r\n");
        const QStringList refined =
            QStringLiteral(
                "--rfc4180 --semicolon --eol lf --encoding utf-8-bom --spans repeat --guard-formulas")
                .split(QLatin1Char(' '));
        QTest::newRow("RFC 4180 with options of its own")
            << MergedAndAwkward << refined
            << QByteArray("\xEF\xBB\xBF\"'=a, \"\"b\"\"\";\"'=a, \"\"b\"\"\";-5\nc;d;e\n");
    }

    void optionsShapeTheFile()
    {
        QFETCH(QByteArray, page);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, csv);
        const PageConversion conversion = convertPage(page, options);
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
        const test::ProcessResult result = test::runCli(
            {QStringLiteral("--output-dir"), QStringLiteral("out/"), QStringLiteral("in/page.html")},
            folder.path());
        QCOMPARE(result.exitCode, 0);
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("in/page_1.csv"))));
        QCOMPARE(test::readAll(folder.filePath(QStringLiteral("out/page_1.csv"))), QByteArray("a,b\r\n"));
    }

    void missingOutputFolderConvertsNothing()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")), TwoCells);
        const test::ProcessResult result = test::runCli(
            {QStringLiteral("--output-dir"), QStringLiteral("page.html/out"), QStringLiteral("page.html")},
            folder.path());
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.standardError.contains(
                     QStringLiteral("Folder does not exist. Please select another folder.")),
                 qPrintable(result.standardError));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("page.html")});
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        QTest::newRow("no files") << QStringList{} << "You forgot to add csv files.";
        QTest::newRow("only options") << QStringList{"--tab"} << "You forgot to add csv files.";
        QTest::newRow("unknown option") << QStringList{"--bogus", "page.html"} << "bogus";
        QTest::newRow("two delimiters") << QStringList{"--tab", "--semicolon", "page.html"} << "delimiter";
        QTest::newRow("no jobs") << QStringList{"--jobs", "0", "page.html"} << "--jobs";
        QTest::newRow("negative jobs") << QStringList{"--jobs", "-2", "page.html"} << "--jobs";
        QTest::newRow("jobs not a number") << QStringList{"--jobs", "two", "page.html"} << "--jobs";
        QTest::newRow("jobs not whole") << QStringList{"--jobs", "1.5", "page.html"} << "--jobs";
        QTest::newRow("jobs too many") << QStringList{"--jobs", "99999999999", "page.html"} << "--jobs";
        QTest::newRow("jobs without a value") << QStringList{"page.html", "--jobs"} << "jobs";
        QTest::newRow("no time") << QStringList{"--time-limit", "0", "page.html"} << "--time-limit";
        QTest::newRow("time not a number")
            << QStringList{"--time-limit", "1s", "page.html"} << "--time-limit";
        QTest::newRow("unknown quoting")
            << QStringList{"--quote", "minimal", "page.html"} << "--quote takes never, as-needed, always";
        QTest::newRow("unknown merged cells")
            << QStringList{"--spans", "off", "page.html"} << "--spans takes keep, repeat, blank";
        QTest::newRow("unknown line end")
            << QStringList{"--eol", "cr", "page.html"} << "--eol takes crlf, lf";
        QTest::newRow("unknown encoding") << QStringList{"--encoding", "no-such-charset", "page.html"}
                                          << "unknown encoding \"no-such-charset\"";
        QTest::newRow("empty encoding") << QStringList{"--encoding", "", "page.html"} << "unknown encoding";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")), TwoCells);
        const test::ProcessResult result = test::runCli(arguments, folder.path());
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.standardError.contains(message), qPrintable(result.standardError));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("page.html")});
    }

    void helpAndVersion()
    {
        QTemporaryDir folder;
        const test::ProcessResult help = test::runCli({QStringLiteral("--help")}, folder.path());
        QCOMPARE(help.exitCode, 0);
        for (const char* option :
             {"--comma", "--comma-space", "--semicolon", "--tab", "--delimiter", "--output-dir", "--jobs",
              "--time-limit", "--quote", "--spans", "--encoding", "--eol", "--guard-formulas", "--rfc4180"})
            QVERIFY2(help.standardOutput.contains(QLatin1String(option)), option);
        // The output options say what they do without them.
        const QString flat = help.standardOutput.simplified();
        for (const char* byDefault : {"(default: never)", "(default: keep)", "(default: system)",
                                      "(default: crlf)", "(default: off)"})
            QVERIFY2(flat.contains(QLatin1String(byDefault)), byDefault);
        const test::ProcessResult version = test::runCli({QStringLiteral("--version")}, folder.path());
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.standardOutput.startsWith(QStringLiteral("orvello-cli ")));
    }

    // The bytes each encoding writes, read back through ICU; what a character set cannot hold
    // becomes "?", and standard error says how many per file.
    void encodings_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("text");    // UTF-8
        QTest::addColumn<QByteArray>("written"); // the whole file
        QTest::addColumn<QByteArray>("readBack");
        QTest::addColumn<QString>("said");

        QTest::newRow("system in a UTF-8 locale")
            << "system" << QByteArray("caf\xC3\xA9 \xE2\x82\xAC")
            << QByteArray("caf\xC3\xA9 \xE2\x82\xAC\r\n") << QByteArray("caf\xC3\xA9 \xE2\x82\xAC\r\n") << "";
        QTest::newRow("UTF-8 with its mark")
            << "utf-8-bom" << QByteArray("\xC3\xA9") << QByteArray("\xEF\xBB\xBF\xC3\xA9\r\n")
            << QByteArray("\xC3\xA9\r\n") << "";
        QTest::newRow("UTF-16LE with its mark") << "UTF-16LE" << QByteArray("a\xC3\xA9\xF0\x9F\x99\x82")
                                                << QByteArray("\xFF\xFE"
                                                              "a\x00\xE9\x00\x3D\xD8\x42\xDE\r\x00\n\x00",
                                                              14)
                                                << QByteArray("a\xC3\xA9\xF0\x9F\x99\x82\r\n") << "";
        QTest::newRow("windows-1252")
            << "windows-1252" << QByteArray("caf\xC3\xA9 \xE2\x82\xAC") << QByteArray("caf\xE9 \x80\r\n")
            << QByteArray("caf\xC3\xA9 \xE2\x82\xAC\r\n") << "";
        QTest::newRow("Shift_JIS") << "Shift_JIS" << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC")
                                   << QByteArray("\x93\xFA\x96\x7B\r\n")
                                   << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC\r\n") << "";
        QTest::newRow("what windows-1252 cannot hold")
            << "windows-1252" << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82 ok")
            << QByteArray("?? ? ok\r\n") << QByteArray("?? ? ok\r\n")
            << "page.html: 3 characters cannot be written in windows-1252 and became \"?\"\n";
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
        QCOMPARE(conversion.run.standardError,
                 said.isEmpty() ? QString() : QFileInfo(conversion.input).path() + QLatin1Char('/') + said);
        const QByteArray file = conversion.csv;
        QCOMPARE(file, written);
        // The byte-order mark is no part of the text.
        const bool utf8 = encoding == QLatin1String("system") || encoding == QLatin1String("utf-8-bom");
        const qsizetype mark = encoding == QLatin1String("utf-8-bom")  ? 3
                               : encoding == QLatin1String("UTF-16LE") ? 2
                                                                       : 0;
        QCOMPARE(decoded(file.mid(mark), utf8 ? "UTF-8" : encoding.toLatin1().constData()), readBack);
    }

    // A folder stands for its files and those of its subfolders, passed over as on the window:
    // "~" names and writable dot-files; a file named beside it is converted too.
    void folderArgumentsAreWalked()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("tree/sub/deeper")));
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("out")));
        for (const char* name : {"tree/page.html", "tree/notes.txt", "tree/~draft.html", "tree/.hidden.html",
                                 "tree/sub/inner.htm", "tree/sub/deeper/deep.html", "single.html"})
            writeFile(folder.filePath(QString::fromLatin1(name)), TwoCells);
        const test::ProcessResult result =
            test::runCli({QStringLiteral("--output-dir"), QStringLiteral("out"), QStringLiteral("tree"),
                          QStringLiteral("single.html")},
                         folder.path());
        QCOMPARE(result.standardError, QString());
        QCOMPARE(result.exitCode, 0);
        QStringList written = QDir(folder.filePath(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name);
        QCOMPARE(written,
                 (QStringList{"deep_1.csv", "inner_1.csv", "notes_1.csv", "page_1.csv", "single_1.csv"}));

        // An empty folder gives no files at all.
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("empty")));
        const test::ProcessResult empty = test::runCli({QStringLiteral("empty")}, folder.path());
        QCOMPARE(empty.exitCode, 2);
        QVERIFY(empty.standardError.contains(QStringLiteral("You forgot to add csv files.")));
    }

    // A name that is not valid UTF-8 reaches the command with replacement characters and would
    // name no file: it is said what it is, and the other inputs are converted.
    void namesThatAreNotUtf8AreSaidSo_data()
    {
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
        const QByteArray root = QFile::encodeName(folder.path());
        const auto removeThem = qScopeGuard([&] { // QDir cannot see these names to remove them
            ::unlink(root + "/caf\xE9.html");
            ::unlink(root + "/d\xFF/page.html");
            ::rmdir(root + "/d\xFF");
        });
        QVERIFY(::mkdir(QByteArray(root + "/d\xFF").constData(), 0755) == 0);
        for (const QByteArray& name : {root + "/caf\xE9.html", root + "/d\xFF/page.html"}) {
            FILE* created = std::fopen(name.constData(), "w");
            QVERIFY(created);
            std::fputs(TwoCells.constData(), created);
            std::fclose(created);
        }

        const test::ProcessResult result = test::runCli(
            {QStringLiteral("--output-dir"), QStringLiteral("out")}, folder.path(), false, pattern);
        QCOMPARE(result.standardError,
                 QStringLiteral(
                     "orvello-cli: 1 file or folder was skipped because its name is not valid UTF-8.\n"));
        QCOMPARE(result.exitCode, 1); // a named input was not converted
        QCOMPARE(QDir(folder.filePath(QStringLiteral("out"))).entryList(QDir::Files),
                 QStringList{pattern == QLatin1String("d*") ? "inner_1.csv" : "good_1.csv"});
    }

    // Folders that cannot be read are counted and said once; the rest is converted.
    void unreadableFoldersAreSaidOnce()
    {
        const bool asNobody = ::geteuid() == 0;
        if (asNobody) {
            const QString why = test::whyNobodyCannotReach(qEnvironmentVariable("ORVELLO_BIN_DIR"));
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }
        QTemporaryDir folder;
        for (const char* name : {"tree/page.html", "tree/locked/inner.html", "tree/listOnly/other.html",
                                 "tree/open/locked/deep.html"})
            writeFile(folder.filePath(QString::fromLatin1(name)), TwoCells);
        const QList<std::pair<const char*, QFile::Permissions>> shut{
            {"tree/locked", {}}, {"tree/open/locked", {}}, {"tree/listOnly", QFile::ReadOwner}};
        for (const auto& [name, permissions] : shut)
            QVERIFY(QFile::setPermissions(folder.filePath(QString::fromLatin1(name)), permissions));
        const test::ProcessResult result = test::runCli({QStringLiteral("tree")}, folder.path(), asNobody);
        for (const auto& [name, permissions] : shut)
            QFile::setPermissions(folder.filePath(QString::fromLatin1(name)),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(result.standardError,
                 QStringLiteral("orvello-cli: 3 folders could not be read: permission denied.\n"));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(test::readAll(folder.filePath(QStringLiteral("tree/page_1.csv"))), QByteArray("a,b\r\n"));
    }

    void quietWhenNothingFails()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("plain.html")), "<p>no tables here</p>");
        const test::ProcessResult result = test::runCli({QStringLiteral("plain.html")}, folder.path());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.standardError, QString());
        QCOMPARE(result.standardOutput, QString());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("plain.html")});
    }

    // A failing file is reported on standard error and the run goes on to the next file.
    void failingFileIsReportedAndTheNextConverted_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("line");

        QTest::newRow("missing input") << "missing"
                                       << "File not found" << 102;
        QTest::newRow("input in a missing folder") << "missing folder"
                                                   << "Path not found" << 102;
        QTest::newRow("unreadable input") << "unreadable"
                                          << "Permission denied" << 102;
        QTest::newRow("output name taken by a folder") << "output is a folder"
                                                       << "Path/File access error" << 110;
        QTest::newRow("unwritable output folder") << "unwritable folder"
                                                  << "Permission denied" << 110;
    }

    void failingFileIsReportedAndTheNextConverted()
    {
        QFETCH(QString, failure);
        QFETCH(QString, description);
        QFETCH(int, line);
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
        QString bad = QStringLiteral("bad.html");
        if (failure == QLatin1String("missing"))
            bad = QStringLiteral("missing.html");
        else if (failure == QLatin1String("missing folder"))
            bad = QStringLiteral("nowhere/missing.html");
        else if (failure == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(folder.filePath(bad), {}));
        else if (failure == QLatin1String("output is a folder"))
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("out/bad_1.csv")));
        QStringList arguments{QStringLiteral("--output-dir"), QStringLiteral("out"), bad,
                              QStringLiteral("good.html")};
        if (failure == QLatin1String("unwritable folder")) {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("locked")));
            writeFile(folder.filePath(QStringLiteral("locked/bad.html")), TwoCells);
            QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("locked")),
                                          QFile::ReadOwner | QFile::ExeOwner));
            arguments = QStringList{QStringLiteral("locked/bad.html"), QStringLiteral("good.html")};
        }

        const test::ProcessResult result = test::runCli(arguments, folder.path(), asNobody);
        QFile::setPermissions(folder.filePath(QStringLiteral("locked")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.standardError.contains(
                     description + QStringLiteral("\nin Kestrin2021/08/31.modCSV.ConvertKestrin at line ") +
                     QString::number(line) + QLatin1Char('\n')),
                 qPrintable(result.standardError));
        QVERIFY2(result.standardError.contains(QFileInfo(bad).fileName()), qPrintable(result.standardError));
        QCOMPARE(result.standardError.count(QStringLiteral("at line ")), 1);
        const QString goodOutput = arguments.first() == QLatin1String("--output-dir")
                                       ? folder.filePath(QStringLiteral("out/good_1.csv"))
                                       : folder.filePath(QStringLiteral("good_1.csv"));
        QCOMPARE(test::readAll(goodOutput), QByteArray("a,b\r\n"));
    }

    // Files read at once give what reading one after another gives: two inputs with the same
    // name fill the same CSV names in turn, reports come in input order, and an input that an
    // earlier input's conversion replaces is read as it is at its turn.
    void jobsGiveTheResultsOfOneFileAfterAnother_data()
    {
        QTest::addColumn<QStringList>("jobs");
        QTest::newRow("two") << QStringList{"--jobs", "2"};
        QTest::newRow("more than files") << QStringList{"--jobs", "64"};
        QTest::newRow("one per core") << QStringList{};
    }

    void jobsGiveTheResultsOfOneFileAfterAnother()
    {
        QFETCH(QStringList, jobs);
        const auto runBatch = [](const QString& folderPath, const QStringList& options) {
            const QDir folder(folderPath);
            folder.mkpath(QStringLiteral("one"));
            folder.mkpath(QStringLiteral("two"));
            folder.mkpath(QStringLiteral("out"));
            ::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("a pipe.html"))).constData(), 0600);
            writeFile(folder.filePath(QStringLiteral("one/page.html")),
                      "<table><tr><td>one<td>first</table><table><tr><td>one<td>second</table>");
            writeFile(folder.filePath(QStringLiteral("two/page.html")),
                      "<table><tr><td>two<td>first</table>");
            writeFile(folder.filePath(QStringLiteral("first.html")), "<table><tr><td>x<td>y</table>");
            // Replaced by first.html's output before its turn: read then, it has no tables.
            writeFile(folder.filePath(QStringLiteral("out/first_1.csv")), "<table><tr><td>stale</table>");
            QStringList inputs{QStringLiteral("one/page.html"), QStringLiteral("missing.html"),
                               QStringLiteral("first.html"),    QStringLiteral("out/first_1.csv"),
                               QStringLiteral("a pipe.html"),   QStringLiteral("two/page.html")};
            for (int index = 0; index < 12; ++index) {
                const QString name = QStringLiteral("many%1.html").arg(index);
                writeFile(folder.filePath(name), "<table><tr><td>" + QByteArray::number(index) + "</table>");
                inputs << name;
            }
            test::ProcessResult result = test::runCli(QStringList(options) << QStringLiteral("--output-dir")
                                                                           << QStringLiteral("out") << inputs,
                                                      folderPath);
            result.standardError.replace(folderPath, QStringLiteral("FOLDER"));
            return result;
        };

        QTemporaryDir oneAfterAnother;
        QTemporaryDir atOnce;
        const test::ProcessResult expected =
            runBatch(oneAfterAnother.path(), {QStringLiteral("--jobs"), "1"});
        const test::ProcessResult result = runBatch(atOnce.path(), jobs);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.standardError, expected.standardError);
        QVERIFY2(result.standardError.indexOf(QStringLiteral("FOLDER/missing.html:\nFile not found")) <
                         result.standardError.indexOf(
                             QStringLiteral("FOLDER/a pipe.html:\nPath/File access error")) &&
                     result.standardError.indexOf(QStringLiteral("FOLDER/missing.html")) >= 0,
                 qPrintable(result.standardError));
        QCOMPARE(result.standardError.count(QStringLiteral("at line ")), 2);

        const QDir out(atOnce.filePath(QStringLiteral("out")));
        const QStringList names = out.entryList(QDir::Files, QDir::Name);
        QCOMPARE(names,
                 QDir(oneAfterAnother.filePath(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name));
        for (const QString& name : names)
            QCOMPARE(test::readAll(out.filePath(name)),
                     test::readAll(oneAfterAnother.filePath(QStringLiteral("out/") + name)));
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("page_1.csv"))), QByteArray("two,first\r\n"));
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("page_2.csv"))), QByteArray("one,second\r\n"));
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("first_1.csv"))), QByteArray("x,y\r\n"));
        QVERIFY(!out.exists(QStringLiteral("first_1_1.csv")));
        QCOMPARE(test::readAll(out.filePath(QStringLiteral("many11_1.csv"))), QByteArray("11\r\n"));
    }

    void timeLimit()
    {
        qputenv("ORVELLO_PARSER_TEST_HOOKS", "1");
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("slow.html")), "sleep");
        writeFile(folder.filePath(QStringLiteral("good.html")), TwoCells);
        const test::ProcessResult result =
            test::runCli({QStringLiteral("--time-limit"), QStringLiteral("1"), QStringLiteral("slow.html"),
                          QStringLiteral("good.html")},
                         folder.path());
        qunsetenv("ORVELLO_PARSER_TEST_HOOKS");
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.standardError.contains(QStringLiteral(
                     "slow.html:\nThe file took longer than the time limit of 1 second to read\n"
                     "in Kestrin2021/08/31.modCSV.ConvertKestrin at line 102\n")),
                 qPrintable(result.standardError));
        QCOMPARE(result.standardError.count(QStringLiteral("at line ")), 1);
        QCOMPARE(test::readAll(folder.filePath(QStringLiteral("good_1.csv"))), QByteArray("a,b\r\n"));
    }
};

QTEST_GUILESS_MAIN(BatchCommandTest)
#include "tst_batchcommand.moc"
