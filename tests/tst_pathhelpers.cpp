/*
 * Checks the path helpers with data-driven Qt tests: splitting a path into file name and folder,
 * stripping an extension, collapsing doubled separators, and testing folders and existence on
 * disk. Each slot reads one row of its _data table at a time. The PathStyle column picks the
 * separator, backslash for Windows and slash for Posix, and the other character counts as part of
 * a name. outputBaseFromHelpers chains the helpers the way an output base path is formed. The disk
 * tests build a fresh temporary folder for every row.
 */
#include "pathhelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvello;

// Registers PathStyle with the meta-type system; QTest::addColumn and QFETCH need this to hold the
// enum in a data row.
Q_DECLARE_METATYPE(orvello::PathStyle)

class PathHelpersTest : public QObject
{
    Q_OBJECT

private slots:
    void fileNameAndFolder_data()
    {
        QTest::addColumn<PathStyle>("style");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folder");

        // The folder keeps its trailing separator, so folder plus file name gives the path back:
        // "C:\a\" + "b.htm".
        QTest::newRow("windows file") << PathStyle::Windows << "C:\\a\\b.htm"
                                      << "b.htm"
                                      << "C:\\a\\";
        QTest::newRow("windows drive root") << PathStyle::Windows << "C:\\report.htm"
                                            << "report.htm"
                                            << "C:\\";
        QTest::newRow("windows no separator") << PathStyle::Windows << "b.htm"
                                              << "b.htm"
                                              << "";
        // Only the last backslash splits, so the slash in "a/b.htm" stays inside the file name.
        QTest::newRow("windows slash is no separator") << PathStyle::Windows << "C:\\a/b.htm"
                                                       << "a/b.htm"
                                                       << "C:\\";
        // A path ending in a separator has an empty file name and is its own folder.
        QTest::newRow("windows trailing separator") << PathStyle::Windows << "C:\\a\\"
                                                    << ""
                                                    << "C:\\a\\";
        QTest::newRow("posix file") << PathStyle::Posix << "/a/b.htm"
                                    << "b.htm"
                                    << "/a/";
        QTest::newRow("posix root") << PathStyle::Posix << "/b.htm"
                                    << "b.htm"
                                    << "/";
        QTest::newRow("posix no separator") << PathStyle::Posix << "b.htm"
                                            << "b.htm"
                                            << "";
        QTest::newRow("posix backslash is a name character") << PathStyle::Posix << "/a/b\\c"
                                                             << "b\\c"
                                                             << "/a/";
        QTest::newRow("empty") << PathStyle::Posix << ""
                               << ""
                               << "";
    }

    void fileNameAndFolder()
    {
        QFETCH(PathStyle, style);
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, folder);
        QCOMPARE(GetFileName(path, style), fileName);
        QCOMPARE(GetFolderPath(path, style), folder);
    }

    void stripExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stripped");

        QTest::newRow("one extension") << "b.htm"
                                       << "b";
        // Only the text from the last dot on is removed, so "data.backup.html" loses just ".html".
        QTest::newRow("last dot decides") << "data.backup.html"
                                          << "data.backup";
        QTest::newRow("no dot") << "README"
                                << "README";
        // A dot at index 0 never starts an extension, so ".profile" and "." come back unchanged.
        // "..x" has its last dot at index 1 and becomes ".".
        QTest::newRow("only a leading dot") << ".profile"
                                            << ".profile";
        QTest::newRow("dot at the second position") << "..x"
                                                    << ".";
        QTest::newRow("trailing dot") << "a."
                                      << "a";
        QTest::newRow("a dot alone") << "."
                                     << ".";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("case kept") << "Report.HTM"
                                   << "Report";
    }

    void stripExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, stripped);
        QCOMPARE(StripExtension(name), stripped);
    }

    void normalizeSlashes_data()
    {
        QTest::addColumn<PathStyle>("style");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("normalized");

        // Doubled separators are replaced pair by pair in one pass, so a run of n backslashes
        // inside a path becomes n/2 rounded up. Three give two (one pair plus the odd one), four
        // give two and five give three.
        QTest::newRow("windows doubled joint") << PathStyle::Windows << "C:\\out\\\\report"
                                               << "C:\\out\\report";
        QTest::newRow("windows single kept") << PathStyle::Windows << "C:\\a\\b"
                                             << "C:\\a\\b";
        QTest::newRow("windows three become two") << PathStyle::Windows << "a\\\\\\b"
                                                  << "a\\\\b";
        QTest::newRow("windows four become two") << PathStyle::Windows << "a\\\\\\\\b"
                                                 << "a\\\\b";
        QTest::newRow("windows five become three") << PathStyle::Windows << "a\\\\\\\\\\b"
                                                   << "a\\\\\\b";
        QTest::newRow("windows trailing pair") << PathStyle::Windows << "C:\\out\\\\"
                                               << "C:\\out\\";
        // The two leading backslashes of a UNC path are kept, while the doubled ones inside it are
        // collapsed.
        QTest::newRow("windows unc kept") << PathStyle::Windows << "\\\\server\\share\\\\dir\\\\report"
                                          << "\\\\server\\share\\dir\\report";
        // A leading run of backslashes comes out as exactly two, whether it had one or five; the
        // lone separator also becomes two.
        QTest::newRow("windows one leading becomes two") << PathStyle::Windows << "\\x"
                                                         << "\\\\x";
        QTest::newRow("windows long leading run becomes two") << PathStyle::Windows << "\\\\\\\\\\x\\\\y"
                                                              << "\\\\x\\y";
        QTest::newRow("windows lone separator") << PathStyle::Windows << "\\"
                                                << "\\\\";
        QTest::newRow("windows slashes untouched") << PathStyle::Windows << "a//b"
                                                   << "a//b";
        QTest::newRow("posix doubled joint") << PathStyle::Posix << "/out//report"
                                             << "/out/report";
        QTest::newRow("posix three become two") << PathStyle::Posix << "a///b"
                                                << "a//b";
        // A leading run of Posix slashes, two or three alike, becomes the single root slash.
        QTest::newRow("posix leading run becomes root") << PathStyle::Posix << "///srv//x"
                                                        << "/srv/x";
        QTest::newRow("posix double leading becomes root") << PathStyle::Posix << "//x"
                                                           << "/x";
        QTest::newRow("posix root alone") << PathStyle::Posix << "/"
                                          << "/";
        QTest::newRow("posix relative") << PathStyle::Posix << "out//report"
                                        << "out/report";
        QTest::newRow("posix backslashes untouched") << PathStyle::Posix << "a\\\\b"
                                                     << "a\\\\b";
        QTest::newRow("empty") << PathStyle::Posix << ""
                               << "";
    }

    void normalizeSlashes()
    {
        QFETCH(PathStyle, style);
        QFETCH(QString, path);
        QFETCH(QString, normalized);
        QCOMPARE(NormalizeSlashes(path, style), normalized);
    }

    // The output base path the run forms: folder + separator + name without extension, normalized.
    void outputBaseFromHelpers_data()
    {
        QTest::addColumn<PathStyle>("style");
        QTest::addColumn<QString>("folder"); // empty: the input's own folder
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("base");

        QTest::newRow("windows own folder") << PathStyle::Windows << ""
                                            << "C:\\data\\report.htm"
                                            << "C:\\data\\report";
        // A chosen folder that already ends in a separator still gives one: "D:\out\" + "\" +
        // "report" has a doubled joint, which is normalized to "D:\out\report".
        QTest::newRow("windows chosen folder with separator") << PathStyle::Windows << "D:\\out\\"
                                                              << "C:\\data\\report.htm"
                                                              << "D:\\out\\report";
        QTest::newRow("windows drive root") << PathStyle::Windows << ""
                                            << "C:\\report.htm"
                                            << "C:\\report";
        // The UNC prefix survives because the two leading backslashes are kept while the doubled
        // joint after "dir" is collapsed.
        QTest::newRow("windows unc") << PathStyle::Windows << ""
                                     << "\\\\srv\\share\\dir\\report.htm"
                                     << "\\\\srv\\share\\dir\\report";
        QTest::newRow("posix own folder") << PathStyle::Posix << ""
                                          << "/data/data.backup.html"
                                          << "/data/data.backup";
        QTest::newRow("posix chosen folder with separator") << PathStyle::Posix << "/out/"
                                                            << "/data/report.htm"
                                                            << "/out/report";
        // The root "/" plus the separator gives "//report", and the leading-run rule reduces it to
        // "/report".
        QTest::newRow("posix root") << PathStyle::Posix << ""
                                    << "/report.htm"
                                    << "/report";
    }

    void outputBaseFromHelpers()
    {
        QFETCH(PathStyle, style);
        QFETCH(QString, folder);
        QFETCH(QString, input);
        QFETCH(QString, base);
        // An empty folder column means the input's own folder, which comes with its trailing
        // separator.
        const QString chosen = folder.isEmpty() ? GetFolderPath(input, style) : folder;
        // The separator is always added, and NormalizeSlashes removes the doubling it causes, so
        // the helpers need no check for a trailing separator.
        QCOMPARE(NormalizeSlashes(chosen + pathSeparator(style) + StripExtension(GetFileName(input, style)),
                                  style),
                 base);
    }

    void folderAndExistence_data()
    {
        QTest::addColumn<QString>("relativePath"); // below a temporary folder holding "dir" and "file"
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<bool>("exists");

        QTest::newRow("folder") << "dir" << true << true;
        QTest::newRow("folder with separator") << "dir/" << true << true;
        QTest::newRow("file") << "file" << false << true;
        QTest::newRow("missing") << "missing" << false << false;
        // A path that runs through a regular file is neither a folder nor an existing path.
        QTest::newRow("below a file") << "file/x" << false << false;
        // A 5000-character name is expected to give false from both helpers rather than an error.
        QTest::newRow("name too long") << QString(5000, QLatin1Char('n')) << false << false;
    }

    void folderAndExistence()
    {
        QFETCH(QString, relativePath);
        QFETCH(bool, isFolder);
        QFETCH(bool, exists);
        // Each row gets its own temporary folder, which is deleted when root goes out of scope, so
        // no row sees another row's files.
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("dir")));
        QFile file(root.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        // The path is joined with '/' on every platform, because Qt's file classes accept it
        // everywhere.
        const QString path = root.path() + QLatin1Char('/') + relativePath;
        QCOMPARE(IsFolder(path), isFolder);
        QCOMPARE(PathExists(path), exists);
    }

    void emptyPathIsNothing()
    {
        QVERIFY(!IsFolder(QString()));
        QVERIFY(!PathExists(QString()));
    }
};

QTEST_GUILESS_MAIN(PathHelpersTest)
#include "tst_pathhelpers.moc"
