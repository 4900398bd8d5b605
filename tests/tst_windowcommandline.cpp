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
        QTest::addColumn<QStringList>("paths"); // below the current folder, unless they begin with "/"
        QTest::addColumn<int>("invalidNames");

        QTest::newRow("none") << QList<QByteArray>{} << QStringList{} << 0;
        QTest::newRow("files and folders in their order")
            << QList<QByteArray>{"b.html", "folder/", "a b.html"}
            << QStringList{"b.html", "folder/", "a b.html"} << 0;
        QTest::newRow("dots go") << QList<QByteArray>{"./x/../c.html"} << QStringList{"c.html"} << 0;
        QTest::newRow("a full path stays")
            << QList<QByteArray>{"/data/d.html"} << QStringList{"/data/d.html"} << 0;
        QTest::newRow("a name that looks like an option, after --")
            << QList<QByteArray>{"--", "-e.html"} << QStringList{"-e.html"} << 0;
        QTest::newRow("a file that does not exist is named as it is")
            << QList<QByteArray>{"missing.html"} << QStringList{"missing.html"} << 0;
        QTest::newRow("names that are not valid UTF-8 are counted")
            << QList<QByteArray>{"caf\xE9.html", "a.html", "\xFF"} << QStringList{"a.html"} << 2;
    }

    void namesBecomeFullPaths()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QStringList, paths);
        QFETCH(int, invalidNames);
        QTemporaryDir folder;
        const CurrentFolder current(folder.path());
        const Arguments arguments = argumentsWith(names);
        const WindowCommandLine commandLine = readWindowCommandLine(arguments.decoded, arguments.bytes);
        for (QString& path : paths) {
            if (!path.startsWith(u'/'))
                path = folder.path() + u'/' + path;
        }
        QCOMPARE(commandLine.paths, paths);
        QCOMPARE(commandLine.invalidNames, invalidNames);
    }

    // `orvello a.html folder/ missing.html`: the file, the folder's files as a drop walks them and
    // the missing file (which its conversion reports, as for a dropped one); a name that is not
    // valid UTF-8 is told as a drop tells it.
    void theWindowAddsTheNamedFilesAsADrop()
    {
        QTemporaryDir folder;
        for (const char* name : {"a.html", "folder/b.html", "folder/~draft.html", "folder/sub/c.htm"})
            writeFile(folder.filePath(QString::fromLatin1(name)), "<table></table>");
        WindowFixture fixture;
        fixture.load();
        const CurrentFolder current(folder.path());
        const Arguments arguments = argumentsWith({"a.html", "folder/", "caf\xE9.html", "missing.html"});
        const WindowCommandLine commandLine = readWindowCommandLine(arguments.decoded, arguments.bytes);
        fixture.form->ListView1_OLEDragDrop(commandLine.paths, commandLine.invalidNames);

        QStringList entries;
        for (int index = 1; index <= fixture.form->entryCount(); ++index)
            entries << fixture.form->entryText(index);
        QCOMPARE(entries,
                 (QStringList{folder.filePath("a.html"), folder.filePath("folder/b.html"),
                              folder.filePath("folder/sub/c.htm"), folder.filePath("missing.html")}));
        QCOMPARE(fixture.dialogs.messages.size(), 1);
        QCOMPARE(fixture.dialogs.messages[0].text,
                 QStringLiteral("1 file or folder was skipped because its name is not valid UTF-8."));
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
                                        << "Unknown option 'bogus'";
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
        if (exitCode == 0) { // answered on a terminal without any display
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                environment.remove(QString::fromLatin1(name));
        }
        program.setProcessEnvironment(environment);
        program.start(qEnvironmentVariable("ORVELLO_BIN_DIR") + QStringLiteral("/orvello"), {option});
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
