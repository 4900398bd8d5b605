#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace orvello;

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

const QByteArray TwoCells = "<!DOCTYPE html><table><tr><td>a<td>b</table>";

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

    void delimiterOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("csv");

        QTest::newRow("default") << QStringList{} << QByteArray("a,b\r\n");
        QTest::newRow("comma") << QStringList{"--comma"} << QByteArray("a,b\r\n");
        QTest::newRow("comma-space") << QStringList{"--comma-space"} << QByteArray("a, b\r\n");
        QTest::newRow("semicolon") << QStringList{"--semicolon"} << QByteArray("a;b\r\n");
        QTest::newRow("tab") << QStringList{"--tab"} << QByteArray("a\tb\r\n");
        QTest::newRow("own text") << QStringList{"--delimiter", " :: "} << QByteArray("a :: b\r\n");
        QTest::newRow("own text, empty") << QStringList{"--delimiter", ""} << QByteArray("ab\r\n");
    }

    void delimiterOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, csv);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("page.html")), TwoCells);
        const test::ProcessResult result =
            test::runCli(options << QStringLiteral("page.html"), folder.path());
        QCOMPARE(result.standardError, QString());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(test::readAll(folder.filePath(QStringLiteral("page_1.csv"))), csv);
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
             {"--comma", "--comma-space", "--semicolon", "--tab", "--delimiter", "--output-dir"})
            QVERIFY2(help.standardOutput.contains(QLatin1String(option)), option);
        const test::ProcessResult version = test::runCli({QStringLiteral("--version")}, folder.path());
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.standardOutput.startsWith(QStringLiteral("orvello-cli ")));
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
        const bool needsPermissions =
            failure == QLatin1String("unreadable") || failure == QLatin1String("unwritable folder");
        if (needsPermissions && ::geteuid() == 0)
            QSKIP("running as root: file permissions are not enforced");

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

        const test::ProcessResult result = test::runCli(arguments, folder.path());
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
};

QTEST_GUILESS_MAIN(BatchCommandTest)
#include "tst_batchcommand.moc"
