// What an install gives, by `cmake --install` and from the Debian package (unpacked with
// dpkg-deb): the files in their places, the programs running from there, a valid desktop entry
// and metadata, the icons, the manual pages and the shell completion.
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orvello;

namespace {

// The two layout names are used both as data-row tags and as the values that init and prefixOf
// compare against. A row name and its layout string must therefore stay identical.
const QString InstalledByCMake = QStringLiteral("cmake --install");
const QString FromThePackage = QStringLiteral("Debian package");
const QString AppId = QStringLiteral("org.orvello.Orvello");
// These are the pixel sides of the raster icons. everyFileInItsPlace expects one PNG per side
// under hicolor/NxN/apps, and theIconsHaveTheirSizes loads each one, so a side added here needs a
// matching installed icon.
const QList<int> IconSides{16, 32, 48, 64, 128, 256};

// The files below a root, relative to it, sorted; an executable's name ends in "*".
QStringList filesBelow(const QString& root)
{
    QStringList files;
    // Hidden and System entries are listed as well, so dot-files also break the exact comparison.
    // Only files are listed, so empty folders never appear.
    QDirIterator entries(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo file(entries.next());
        // Each path is made relative to root and gets a trailing "*" if executable. For example,
        // root /tmp/x with an executable /tmp/x/bin/orvello gives "bin/orvello*", so a lost
        // execute bit changes the listing.
        files << QDir(root).relativeFilePath(file.filePath()) + (file.isExecutable() ? "*" : "");
    }
    // Sorting removes any dependence on the iterator's order, so the result can be compared with
    // the sorted expectation list.
    files.sort();
    return files;
}

QString findTool(const QString& name)
{
    // Returns an empty string when the tool is not on PATH. Callers check for that only for
    // dpkg-deb and the two validators.
    return QStandardPaths::findExecutable(name);
}

QByteArray decompressed(const QString& path)
{
    // gzip -dc writes the decompressed page to standard output and leaves the file as it is; the
    // text then goes through QString back to bytes.
    return test::runProgram(findTool(QStringLiteral("gzip")), {QStringLiteral("-dc"), path}, QDir::tempPath())
        .standardOutput.toUtf8();
}

} // namespace

// Most checks run once per layout row against trees prepared a single time in initTestCase. The
// completion and package-field checks run once each.
class InstalledLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The install happens before the dpkg-deb check, so the cmake-installed rows can still run
        // where no package can be built.
        test::installBuild(m_installed.path());
        if (findTool(QStringLiteral("dpkg-deb")).isEmpty()) {
            // A non-empty reason together with an empty m_packageFile tells init and
            // thePackageDescribesItself to skip the package checks, and this text becomes the skip
            // message.
            m_noPackage = QStringLiteral("the package checks need dpkg-deb (package dpkg)");
            return;
        }
        // CPack runs with the build tree's own config and writes its output into m_package, which
        // is also the working directory.
        const test::ProcessResult pack = test::runProgram(
            QStringLiteral(ORVELLO_CPACK_COMMAND),
            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
             QStringLiteral(ORVELLO_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), m_package.path()},
            m_package.path());
        QVERIFY2(pack.exitCode == 0, qPrintable(pack.standardOutput + pack.standardError));
        // The expected name joins the version with the host architecture printed by dpkg, e.g.
        // orvello_<version>_amd64.deb on amd64. trimmed() drops dpkg's trailing newline, which
        // would otherwise end up in the file name.
        m_packageFile = m_package.filePath(
            QStringLiteral("orvello_" ORVELLO_VERSION "_%1.deb")
                .arg(test::runProgram(findTool(QStringLiteral("dpkg")),
                                      {QStringLiteral("--print-architecture")}, m_package.path())
                         .standardOutput.trimmed()));
        // On failure, CPack's output is shown so the file it did write can be compared with the
        // expected name.
        QVERIFY2(QFileInfo::exists(m_packageFile), qPrintable(pack.standardOutput));
        // dpkg-deb -x extracts only the data part, so m_unpacked holds the usr/ tree and none of
        // the control files.
        const test::ProcessResult unpack =
            test::runProgram(findTool(QStringLiteral("dpkg-deb")),
                             {QStringLiteral("-x"), m_packageFile, m_unpacked.path()}, m_package.path());
        QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.standardError));
    }

    void init()
    {
        // init runs before every data row. Without this skip, package rows would read an empty
        // m_unpacked when dpkg-deb is missing.
        if (QLatin1String(QTest::currentDataTag()) == FromThePackage && m_packageFile.isEmpty())
            QSKIP(qPrintable(m_noPackage));
    }

    void everyFileInItsPlace_data() { layouts(); }
    void everyFileInItsPlace()
    {
        QFETCH(QString, layout);
        const QString prefix = prefixOf(layout);

        // Paths are relative to the prefix. A trailing "*" requires the execute bit, matching how
        // filesBelow marks files.
        QStringList expected{"bin/orvello*",
                             "bin/orvello-cli*",
                             "libexec/orvello/orvello-parser*",
                             "share/applications/" + AppId + ".desktop",
                             "share/bash-completion/completions/orvello-cli",
                             "share/doc/orvello/LICENSE",
                             "share/doc/orvello/changelog.gz",
                             "share/doc/orvello/copyright",
                             "share/icons/hicolor/scalable/apps/" + AppId + ".svg",
                             "share/man/man1/orvello-cli.1.gz",
                             "share/man/man1/orvello.1.gz",
                             "share/metainfo/" + AppId + ".metainfo.xml",
                             "share/orvello/HAND-M.CUR",
                             "share/orvello/drag.ico"};
        for (int side : IconSides)
            expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(side) + AppId + ".png";
        // Every file in the source samples folder is expected under share/orvello/Samples, so
        // adding a sample needs no change here.
        for (const QString& sample :
             QDir(QStringLiteral(ORVELLO_SOURCE_DIR "/samples")).entryList(QDir::Files))
            expected << "share/orvello/Samples/" + sample;
        // The package holds nothing outside its prefix either.
        const bool packaged = layout == FromThePackage;
        // For the package, the listing starts at the archive root rather than at the prefix. The
        // "usr/" prefix therefore makes any file outside usr fail the comparison.
        for (QString& file : expected)
            file.prepend(packaged ? "usr/" : "");
        expected.sort();

        // The whole list is compared, so an extra file, a missing file or a file without its
        // execute bit all fail.
        QCOMPARE(filesBelow(packaged ? m_unpacked.path() : prefix), expected);
    }

    // The installed orvello-cli finds the installed parser and converts the shipped samples as
    // the build tree's does.
    void theProgramsRunFromThere_data() { layouts(); }
    void theProgramsRunFromThere()
    {
        QFETCH(QString, layout);
        const QString prefix = prefixOf(layout);
        const QString cli = prefix + QStringLiteral("/bin/orvello-cli");
        QTemporaryDir work;
        const QString samples = prefix + QStringLiteral("/share/orvello/Samples");

        // --version must print exactly the program name, the build's version and one newline.
        const test::ProcessResult version = test::runProgram(cli, {QStringLiteral("--version")}, work.path());
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.standardOutput, QStringLiteral("orvello-cli " ORVELLO_VERSION "\n"));

        // Separate output folders keep the two runs from overwriting each other's files.
        for (const QString& output : {QStringLiteral("installed"), QStringLiteral("built")})
            QVERIFY(QDir(work.path()).mkdir(output));
        const test::ProcessResult installed = test::runProgram(
            cli, {QStringLiteral("--output-dir"), work.filePath(QStringLiteral("installed")), samples},
            work.path());
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.standardError));
        // runCli runs the build tree's orvello-cli on the same installed samples, so only the
        // program differs between the two runs.
        const test::ProcessResult built = test::runCli(
            {QStringLiteral("--output-dir"), work.filePath(QStringLiteral("built")), samples}, work.path());
        QCOMPARE(built.exitCode, 0);

        const QStringList written = QDir(work.filePath(QStringLiteral("built"))).entryList(QDir::Files);
        // This guards against both runs writing nothing, which would let the later comparisons
        // pass with empty lists.
        QVERIFY(written.contains(QStringLiteral("quarterly-sales_1.csv")));
        // entryList sorts by name, so equal lists mean the same file names. The loop below then
        // compares each pair byte for byte.
        QCOMPARE(QDir(work.filePath(QStringLiteral("installed"))).entryList(QDir::Files), written);
        for (const QString& name : written)
            QCOMPARE(test::readAll(work.filePath(QStringLiteral("installed/") + name)),
                     test::readAll(work.filePath(QStringLiteral("built/") + name)));
    }

    void theDesktopEntryIsValid_data() { layouts(); }
    void theDesktopEntryIsValid()
    {
        QFETCH(QString, layout);
        const QString prefix = prefixOf(layout);
        const QString entry =
            prefix + QStringLiteral("/share/applications/") + AppId + QStringLiteral(".desktop");

        // Splitting into lines checks each key as an exact whole line, so "Name=Orvello" cannot
        // match inside a longer value.
        const QStringList lines = QString::fromUtf8(test::readAll(entry)).split('\n');
        for (const char* line :
             {"Name=Orvello", "Exec=orvello %F", "Icon=org.orvello.Orvello", "Terminal=false",
              "Categories=Office;Utility;", "MimeType=text/html;application/xhtml+xml;"})
            QVERIFY2(lines.contains(QLatin1String(line)), line);

        const QString validator = findTool(QStringLiteral("desktop-file-validate"));
        // The skip comes after the content checks, so those still run where the validator is
        // missing.
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is missing (package desktop-file-utils)");
        const test::ProcessResult validation = test::runProgram(validator, {entry}, prefix);
        QCOMPARE(validation.exitCode, 0);
        // An exit code of 0 is not enough on its own; any output line reporting an error or a
        // warning also fails the test.
        for (const QString& line : validation.standardOutput.split('\n'))
            QVERIFY2(!line.contains(QStringLiteral(": error: ")) &&
                         !line.contains(QStringLiteral(": warning: ")),
                     qPrintable(line));
    }

    void theMetadataIsValid_data() { layouts(); }
    void theMetadataIsValid()
    {
        QFETCH(QString, layout);
        const QString prefix = prefixOf(layout);
        const QString metadata =
            prefix + QStringLiteral("/share/metainfo/") + AppId + QStringLiteral(".metainfo.xml");

        const QByteArray text = test::readAll(metadata);
        // The release tag must carry the build's version, so the metadata goes stale, and fails,
        // whenever the version changes.
        for (const char* part : {"<release version=\"" ORVELLO_VERSION "\"", "<binary>orvello</binary>",
                                 "<binary>orvello-cli</binary>", "<project_license>MIT</project_license>"})
            QVERIFY2(text.contains(part), part);

        const QString validator = findTool(QStringLiteral("appstreamcli"));
        if (validator.isEmpty())
            QSKIP("appstreamcli is missing (package appstream)");
        const test::ProcessResult validation = test::runProgram(
            validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), metadata}, prefix);
        QVERIFY2(validation.exitCode == 0, qPrintable(validation.standardOutput));
    }

    // Each picture is as large as its folder says; the desktop scales none of them.
    void theIconsHaveTheirSizes_data() { layouts(); }
    void theIconsHaveTheirSizes()
    {
        QFETCH(QString, layout);
        const QString prefix = prefixOf(layout);

        for (int side : IconSides) {
            // A missing or unreadable file gives a null QImage of size 0x0, which fails the size
            // comparison rather than crashing.
            const QImage icon(prefix + QStringLiteral("/share/icons/hicolor/%1x%1/apps/").arg(side) + AppId +
                              QStringLiteral(".png"));
            QCOMPARE(icon.size(), QSize(side, side));
            // Each icon must have an alpha channel, not an opaque background.
            QVERIFY(icon.hasAlphaChannel());
        }
    }

    // orvello-cli's page is made from its --help, so that it names every option there is.
    void theManualPages_data() { layouts(); }
    void theManualPages()
    {
        QFETCH(QString, layout);
        const QString prefix = prefixOf(layout);
        const QString pages = prefix + QStringLiteral("/share/man/man1/");

        // The plain page only has to begin with its .TH title header.
        QVERIFY(decompressed(pages + QStringLiteral("orvello.1.gz")).startsWith(".TH ORVELLO 1 "));
        // roff source writes hyphens as "\-", so "--output-dir" appears as "\-\-output\-dir".
        // Replacing these before searching lets the options from --help be found.
        const QString cliPage = QString::fromUtf8(decompressed(pages + QStringLiteral("orvello-cli.1.gz")))
                                    .replace(QStringLiteral("\\-"), QStringLiteral("-"));
        QVERIFY(cliPage.contains(QStringLiteral(".TH ORVELLO-CLI \"1\"")));
        const QString help =
            test::runProgram(prefix + QStringLiteral("/bin/orvello-cli"), {QStringLiteral("--help")}, prefix)
                .standardOutput;
        // The pattern takes every long option in the help text, e.g. "--output-dir", and each one
        // must also appear in the page.
        static const QRegularExpression option(QStringLiteral("--[a-z-]+"));
        for (const QRegularExpressionMatch& match : option.globalMatch(help))
            QVERIFY2(cliPage.contains(match.captured()), qPrintable(match.captured()));
    }

    // Completions of the installed completion script for the installed orvello-cli, in a folder
    // with a file and a folder.
    void theShellCompletion_data()
    {
        // The words follow orvello-cli, and the last word is the one being completed. Completions
        // are the replies expected, sorted, in a folder holding "out folder" and "page one.html".
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("completions");

        QTest::newRow("an option") << QStringList{"--outp"} << QStringList{"--output-dir"};
        QTest::newRow("options by their start")
            << QStringList{"--comma"} << QStringList{"--comma", "--comma-space"};
        QTest::newRow("a folder for a folder")
            << QStringList{"--output-dir", ""} << QStringList{"out folder"};
        // An empty expectation means the script must offer nothing at all, not even file names.
        QTest::newRow("nothing for a number") << QStringList{"--jobs", ""} << QStringList{};
        QTest::newRow("files and folders for inputs")
            << QStringList{"--tab", ""} << QStringList{"out folder", "page one.html"};
        QTest::newRow("a file by its start") << QStringList{"pa"} << QStringList{"page one.html"};
        QTest::newRow("quoting modes")
            << QStringList{"--quote", ""} << QStringList{"always", "as-needed", "never"};
        QTest::newRow("a merged cells mode by its start")
            << QStringList{"--spans", "r"} << QStringList{"repeat"};
        QTest::newRow("line ends") << QStringList{"--eol", ""} << QStringList{"crlf", "lf"};
        QTest::newRow("encodings by their start")
            << QStringList{"--encoding", "utf"} << QStringList{"utf-16le", "utf-8", "utf-8-bom"};
        QTest::newRow("files for the report")
            << QStringList{"--report", ""} << QStringList{"out folder", "page one.html"};
        QTest::newRow("nothing for a selector") << QStringList{"--select", ""} << QStringList{};
        QTest::newRow("nothing for table numbers") << QStringList{"--table", ""} << QStringList{};
    }
    void theShellCompletion()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, completions);
        QTemporaryDir work;
        // Both names contain a space. Replies are printed one per line and split on newlines, so
        // "out folder" stays a single reply.
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("out folder")));
        test::writeFile(work.filePath(QStringLiteral("page one.html")), "<table></table>");

        // compopt works only inside a completion the shell runs; here it has nothing to do.
        const QString script = QStringLiteral(
            "compopt() { :; }\n"
            "PATH=\"$1/bin:$PATH\"\n"
            "source \"$1/share/bash-completion/completions/orvello-cli\"\n"
            "shift\n"
            "COMP_WORDS=(orvello-cli \"$@\")\n"
            "COMP_CWORD=$#\n"
            "_orvello_cli orvello-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
            "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
        // After -c and the script, "bash" becomes $0, so the install prefix is $1 and the row's
        // words follow as $2 onward.
        const test::ProcessResult completion = test::runProgram(
            findTool(QStringLiteral("bash")),
            QStringList{QStringLiteral("-c"), script, QStringLiteral("bash"), m_installed.path()} + words,
            work.path());
        QCOMPARE(completion.exitCode, 0);
        // printf with no arguments still prints one newline. SkipEmptyParts turns that into an
        // empty list and also drops the final newline after real replies.
        QStringList offered = completion.standardOutput.split('\n', Qt::SkipEmptyParts);
        // The rows list their completions sorted, so the order the script replies in does not
        // matter.
        offered.sort();
        QCOMPARE(offered, completions);
    }

    // This check has no layout rows; it reads control fields straight from the .deb file.
    void thePackageDescribesItself()
    {
        if (m_packageFile.isEmpty())
            QSKIP(qPrintable(m_noPackage));
        // Each call runs dpkg-deb --field again and returns the named field with surrounding
        // whitespace trimmed.
        const auto field = [&](const QString& name) {
            return test::runProgram(findTool(QStringLiteral("dpkg-deb")),
                                    {QStringLiteral("--field"), m_packageFile, name}, m_package.path())
                .standardOutput.trimmed();
        };

        QCOMPARE(field(QStringLiteral("Package")), QStringLiteral("orvello"));
        QCOMPARE(field(QStringLiteral("Version")), QStringLiteral(ORVELLO_VERSION));
        QCOMPARE(field(QStringLiteral("Section")), QStringLiteral("utils"));
        // Found by dpkg-shlibdeps from the programs' libraries.
        for (const char* library : {"libqt6widgets6", "libmodest0", "libc6"})
            QVERIFY2(field(QStringLiteral("Depends")).contains(QLatin1String(library)), library);
        // A Description field spanning more than one line holds a summary line and a longer text.
        QVERIFY(field(QStringLiteral("Description")).contains('\n')); // a summary and a description
    }

private:
    // Shared data for each layout-driven test: one row per layout, with the row name equal to the
    // layout string that prefixOf tests.
    void layouts()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow(qPrintable(InstalledByCMake)) << InstalledByCMake;
        QTest::newRow(qPrintable(FromThePackage)) << FromThePackage;
    }

    // The install prefix of a layout.
    QString prefixOf(const QString& layout) const
    {
        // The package's prefix is usr under the unpacked root, matching the "usr/" that
        // everyFileInItsPlace prepends.
        return layout == InstalledByCMake ? m_installed.path() : m_unpacked.filePath(QStringLiteral("usr"));
    }

    // The cmake-installed prefix, filled once in initTestCase.
    QTemporaryDir m_installed;
    // CPack's output folder, also the working directory for the dpkg tools.
    QTemporaryDir m_package;
    // The root that dpkg-deb -x extracts the package into.
    QTemporaryDir m_unpacked;
    // Stays empty when no package was built; init and thePackageDescribesItself skip on that.
    QString m_packageFile;
    // The skip reason used when dpkg-deb is missing.
    QString m_noPackage;
};

QTEST_GUILESS_MAIN(InstalledLayoutTest)
#include "tst_installedlayout.moc"
