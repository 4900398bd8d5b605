// The window's command line: the names it gives become full paths as a drop gives them, and the
// window adds them as it adds a drop; --help and --version answer without a window.
#include "windowcommandline.h"
#include "windowfixture.h"

#include <QProcess>

using namespace orvello;
using namespace orvello::test;

namespace {

// The command line of `orvello` with `names`: as the process gets them, and as QCoreApplication
// decodes them (a name that is not valid UTF-8 gets replacement characters).
struct Arguments
{
    QStringList decoded;
    QList<QByteArray> bytes;
};

Arguments argumentsWith(const QList<QByteArray>& names)
{
    Arguments arguments{{QStringLiteral("orvello")}, {QByteArray("orvello")}};
    for (const QByteArray& name : names) {
        arguments.decoded << QString::fromUtf8(name);
        arguments.bytes << name;
    }
    return arguments;
}

// Works in `folder` while it lives.
class CurrentFolder
{
public:
    explicit CurrentFolder(const QString& folder) : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

} // namespace

class WindowCommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void namesBecomeFullPaths_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        // Below the current folder, unless they begin with "/"; the folder holds b.html, a b.html,
        // c.html, -e.html, a.html and folder/.
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<int>("invalidNames");

        QTest::newRow("none") << QList<QByteArray>{} << QStringList{} << QStringList{} << 0;
        QTest::newRow("files and folders in their order")
            << QList<QByteArray>{"b.html", "folder/", "a b.html"}
            << QStringList{"b.html", "folder/", "a b.html"} << QStringList{} << 0;
        QTest::newRow("dots go") << QList<QByteArray>{"./folder/../c.html"} << QStringList{"c.html"}
                                 << QStringList{} << 0;
        QTest::newRow("a full path stays")
            << QList<QByteArray>{"/"} << QStringList{"/"} << QStringList{} << 0;
        QTest::newRow("a name that looks like an option, after --")
            << QList<QByteArray>{"--", "-e.html"} << QStringList{"-e.html"} << QStringList{} << 0;
        QTest::newRow("names of nothing are told apart, in their order")
            << QList<QByteArray>{"missing.html", "a.html", "/nowhere/d.html", "folder/x/"}
            << QStringList{"a.html"} << QStringList{"missing.html", "/nowhere/d.html", "folder/x/"} << 0;
        QTest::newRow("names that are not valid UTF-8 are counted")
            << QList<QByteArray>{"caf\xE9.html", "a.html", "\xFF"} << QStringList{"a.html"} << QStringList{}
            << 2;
    }

    void namesBecomeFullPaths()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, missing);
        QFETCH(int, invalidNames);
        QTemporaryDir folder;
        for (const char* name : {"b.html", "a b.html", "c.html", "-e.html", "a.html", "folder/f.html"})
            writeFile(folder.filePath(QString::fromLatin1(name)), "<table></table>");
        const CurrentFolder current(folder.path());
        const Arguments arguments = argumentsWith(names);
        const WindowCommandLine commandLine = readWindowCommandLine(arguments.decoded, arguments.bytes);
        for (QStringList* names : {&paths, &missing}) {
            for (QString& path : *names) {
                if (!path.startsWith(u'/'))
                    path = folder.path() + u'/' + path;
            }
        }
        QCOMPARE(commandLine.paths, paths);
        QCOMPARE(commandLine.missing, missing);
        QCOMPARE(commandLine.invalidNames, invalidNames);
    }

    // `orvello a.html folder/ missing.html`: the file and the folder's files as a drop walks them;
    // the missing names are not listed (their conversion would look like the program's fault) and
    // are told in the one message that tells a name that is not valid UTF-8.
    void theWindowAddsTheNamedFilesAsADrop()
    {
        QTemporaryDir folder;
        for (const char* name : {"a.html", "folder/b.html", "folder/~draft.html", "folder/sub/c.htm"})
            writeFile(folder.filePath(QString::fromLatin1(name)), "<table></table>");
        WindowFixture fixture;
        fixture.load();
        const CurrentFolder current(folder.path());
        const Arguments arguments =
            argumentsWith({"a.html", "folder/", "caf\xE9.html", "missing.html", "gone/", "folder/b.html"});
        const WindowCommandLine commandLine = readWindowCommandLine(arguments.decoded, arguments.bytes);
        fixture.form->ListView1_OLEDragDrop(commandLine.paths, commandLine.invalidNames, commandLine.missing);

        QStringList entries;
        for (int index = 1; index <= fixture.form->entryCount(); ++index)
            entries << fixture.form->entryText(index);
        QCOMPARE(entries,
                 (QStringList{folder.filePath("a.html"), folder.filePath("folder/b.html"),
                              folder.filePath("folder/sub/c.htm"), folder.filePath("folder/b.html")}));
        QCOMPARE(fixture.dialogs.messages.size(), 1);
        QCOMPARE(fixture.dialogs.messages[0].text,
                 QStringLiteral("1 file or folder was skipped because its name is not valid UTF-8.\r"
                                "2 files or folders were not found:\r") +
                     folder.filePath("missing.html") + u'\r' + folder.filePath("gone/"));
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    // The real program answers and ends; it would wait for its window's close otherwise.
    void answersWithoutOpeningTheWindow_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("standardOutput"); // what it holds
        QTest::addColumn<QString>("standardError");

        QTest::newRow("help") << "--help" << 0 << "[options] [FILE...]"
                              << "";
        QTest::newRow("short help") << "-h" << 0 << "HTML files to add to the list"
                                    << "";
        QTest::newRow("version") << "--version" << 0 << "orvello " ORVELLO_VERSION "\n"
                                 << "";
        QTest::newRow("a wrong option") << "--bogus" << 1 << ""
                                        << "Unknown option 'bogus'.";
        QTest::newRow("a wrong option after Qt's own and a file") << "-style fusion a.html -q" << 1 << ""
                                                                  << "Unknown option 'q'.";
        QTest::newRow("Qt's own option without its value") << "-style" << 1 << ""
                                                           << "Missing value after '-style'.";
    }

    void answersWithoutOpeningTheWindow()
    {
        QFETCH(QString, option);
        QFETCH(int, exitCode);
        QFETCH(QString, standardOutput);
        QFETCH(QString, standardError);
        QTemporaryDir configFolder;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder.path());
        // Answered on a terminal without any display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        program.setProcessEnvironment(environment);
        program.start(qEnvironmentVariable("ORVELLO_BIN_DIR") + QStringLiteral("/orvello"),
                      option.split(u' '));
        const bool ended = program.waitForFinished(60000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(ended, "the window opened");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(output.contains(standardOutput), qPrintable(output));
        QVERIFY2(standardOutput.isEmpty() == output.isEmpty(), qPrintable(output));
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(errors.contains(standardError), qPrintable(errors));
    }
};

QTEST_MAIN(WindowCommandLineTest)
#include "tst_windowcommandline.moc"
