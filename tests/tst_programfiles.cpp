/*
 * Checks how the program finds its data folder and its parser program, starting from the folder
 * that holds the executable. Each row builds a small fake tree in a temporary folder, with paths
 * given relative to its root. The helpers are always given root/bin and must return a path under
 * that root.
 */
#include "programfiles.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace orvello;

namespace {

// A fake tree with `files` (paths relative to its root, "/" ending a folder's name).
void createTree(const QTemporaryDir& root, const QStringList& files)
{
    // bin is always made, because both helpers start from it even when no listed file lies there.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    for (const QString& file : files) {
        // A trailing slash marks an empty folder to create; any other entry becomes an empty file.
        if (file.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(root.path()).mkpath(file));
        else
            test::writeFile(root.filePath(file), "");
    }
}

} // namespace

class ProgramFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void programFolder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");

        // Samples, the cursor, the drag picture or the x/o.cjs skin beside the executable keeps
        // the answer at bin, even when share holds the same data.
        QTest::newRow("build tree") << QStringList{"bin/orvello", "bin/Samples/a.html", "bin/HAND-M.CUR",
                                                   "share/orvello/Samples/b.html"}
                                    << "bin";
        QTest::newRow("empty samples folder beside")
            << QStringList{"bin/Samples/", "share/orvello/Samples/b.html"} << "bin";
        QTest::newRow("only the drag picture beside")
            << QStringList{"bin/drag.ico", "share/orvello/Samples/b.html"} << "bin";
        QTest::newRow("only a skin beside") << QStringList{"bin/x/o.cjs", "share/orvello/drag.ico"} << "bin";
        QTest::newRow("installed") << QStringList{"bin/orvello", "bin/orvello-cli",
                                                  "share/orvello/Samples/b.html", "share/orvello/HAND-M.CUR",
                                                  "share/orvello/drag.ico"}
                                   << "share/orvello";
        QTest::newRow("installed without samples")
            << QStringList{"bin/orvello", "share/orvello/HAND-M.CUR"} << "share/orvello";
        // Only that exact skin path counts: x/other.cjs in bin does not, so share is chosen.
        QTest::newRow("a skin folder without the skin beside")
            << QStringList{"bin/x/other.cjs", "share/orvello/x/o.cjs"} << "share/orvello";
        // An empty data folder in share does not count, so bin is kept.
        QTest::newRow("an empty data folder") << QStringList{"bin/orvello", "share/orvello/"} << "bin";
        QTest::newRow("a lone executable") << QStringList{"bin/orvello"} << "bin";
    }

    void programFolder()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QTemporaryDir root;
        createTree(root, files);

        QCOMPARE(orvello::programFolder(root.filePath(QStringLiteral("bin"))), root.filePath(expected));
    }

    void parserProgram_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");

        // A parser beside the executable is chosen over the libexec copy.
        QTest::newRow("build tree") << QStringList{"bin/orvello-parser", "libexec/orvello/orvello-parser"}
                                    << "bin/orvello-parser";
        QTest::newRow("installed") << QStringList{"bin/orvello-cli", "libexec/orvello/orvello-parser"}
                                   << "libexec/orvello/orvello-parser";
        // Only the exact name counts; a longer name beside the executable is ignored.
        QTest::newRow("other programs beside do not count")
            << QStringList{"bin/orvello-parser-old", "libexec/orvello/orvello-parser"}
            << "libexec/orvello/orvello-parser";
        // With no parser anywhere, the path beside the executable is returned anyway.
        QTest::newRow("nowhere") << QStringList{"libexec/orvello/"} << "bin/orvello-parser";
    }

    void parserProgram()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QTemporaryDir root;
        createTree(root, files);

        QCOMPARE(orvello::parserProgram(root.filePath(QStringLiteral("bin"))), root.filePath(expected));
    }
};

QTEST_GUILESS_MAIN(ProgramFilesTest)
#include "tst_programfiles.moc"
