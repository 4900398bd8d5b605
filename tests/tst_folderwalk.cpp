/*
 * Checks a breadth-first folder walk (GetSubDirectories2016) and the file helpers next to it:
 * attribute lookup, FileExists, ListFiles with wildcard patterns and the text of the left-out
 * message. Before each test or data row, init makes a fresh folder, and the test builds a tree in
 * it with POSIX calls: folders, files with set modes, symlinks, FIFOs and sockets. Walks go
 * through walk or walkRoot, which pass a CountingPump and a RecordingReporter and give paths
 * relative to the test folder. Some tests pass their own AttributeSource lambda to add attribute
 * bits or errors for a single path. The permission test runs its checks in an unprivileged child
 * and sends the results back as strings, which the parent then compares.
 */
#include "eventpump.h"
#include "filefacts.h"
#include "folderwalk.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvello;

namespace {

// An EventPump that does no real waiting: waitForEvents runs one pass at once, so a walk that
// waits on events keeps going in the same thread.
class CountingPump : public EventPump
{
public:
    void processPendingEvents() override
    {
        ++passes;
        // The hook lets a test run code between the walk's steps, such as starting a second walk.
        if (onPass)
            onPass();
    }
    void waitForEvents() override { processPendingEvents(); }

    int passes = 0;
    std::function<void()> onPass;
};

// Creates or truncates the file at the native path and writes four bytes. Returns true only if the
// write is whole and both close and chmod succeed.
bool makeFile(const QByteArray& path, mode_t mode = 0644)
{
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (file < 0)
        return false;
    const bool written = ::write(file, "<p>x", 4) == 4;
    // chmod runs after close because open's mode is cut by the umask and is ignored when the file
    // already exists. This way the test gets exactly the mode it asked for, even 0222.
    return ::close(file) == 0 && written && ::chmod(path.constData(), mode) == 0;
}

// Paths are appended directly to root, so root must end in "/". mkpath also creates parent
// folders, so "a/x/deep" creates a and a/x. all_of stops at the first failure.
bool makeFolders(const QString& root, const QStringList& paths)
{
    return std::all_of(paths.cbegin(), paths.cend(),
                       [&](const QString& path) { return QDir().mkpath(root + path); });
}

// The target is stored as given, so a relative target such as ".." resolves against the link's own
// folder, not the working folder.
bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(nativePath(target).constData(), nativePath(link).constData()) == 0;
}

// Binding a Unix socket leaves a socket entry on disk after the descriptor is closed, so the tests
// can use it as a file that is not a regular file.
bool makeSocket(const QString& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray native = nativePath(path);
    // sun_path needs room for the terminating NUL, which the zeroed address provides. So a path
    // exactly as long as sun_path is refused.
    if (size_t(native.size()) >= sizeof address.sun_path)
        return false;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::copy(native.cbegin(), native.cend(), address.sun_path);
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return bound;
}

// The entries below `root` without it ("" for root itself); others unchanged.
QStringList relativeTo(const QString& root, QStringList folders)
{
    // With root "/tmp/q/t1/", "/tmp/q/t1/a/" becomes "a/" and the root becomes "". An entry
    // outside root, such as "/proc/", is kept as it is.
    for (QString& folder : folders) {
        if (folder.startsWith(root))
            folder.remove(0, root.size());
    }
    return folders;
}

// Gives back a sorted copy, for comparisons where order does not matter.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Every found folder's parent stands before it, and the parents' positions never go back:
// level after level, each level grouped by parent in the parents' order.
void verifyBreadthFirst(const QStringList& folders, qsizetype callerEntries)
{
    // Each entry's parent must sit at or after the previous entry's parent. Children of an earlier
    // parent therefore cannot follow children of a later one.
    qsizetype lastParent = -1;
    // Caller entries have no parent in the list, so the check starts after them.
    for (qsizetype i = callerEntries; i < folders.size(); ++i) {
        // The search starts at the second-last character so the trailing slash is skipped.
        // "a/x/deep/" gives "a/x/". "a/" gives -1 + 1 = 0, so its parent is "", the root entry of
        // a relative list.
        const QString parent = folders[i].left(folders[i].lastIndexOf(u'/', -2) + 1);
        const qsizetype parentAt = folders.indexOf(parent);
        QVERIFY2(parentAt >= 0 && parentAt < i, qPrintable(folders[i]));
        QVERIFY2(parentAt >= lastParent, qPrintable(folders[i]));
        lastParent = parentAt;
    }
}

} // namespace

// Each slot uses its own subfolder of one temporary folder. That folder is removed when the test
// object is destroyed.
class FolderWalkTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temporary;
    QString m_root; // a fresh folder per test, ending in "/"
    // Numbers the per-test folders t1, t2, and so on. It counts each data row, because init runs
    // before every row.
    int m_testNumber = 0;

    // The walk extends the given list in place, and this helper returns the result. The LeftOut
    // counts are copied out only when a target is given. Each call gets a fresh pump.
    QStringList walk(QStringList folders, test::RecordingReporter& reporter,
                     const AttributeSource& attributesOf = lookUpAttributes, LeftOut* leftOut = nullptr)
    {
        CountingPump pump;
        const LeftOut left = GetSubDirectories2016(folders, pump, reporter, attributesOf);
        if (leftOut)
            *leftOut = left;
        return folders;
    }

    // The walk of the test's folder, below it, with no error report.
    QStringList walkRoot(const AttributeSource& attributesOf = lookUpAttributes)
    {
        test::RecordingReporter reporter;
        const QStringList folders = walk({m_root}, reporter, attributesOf);
        // A report turns the result into a one-entry list, so the caller's QCOMPARE fails and
        // shows the report text.
        if (!reporter.reports.isEmpty())
            return {QStringLiteral("unexpected report: ") + reporter.reports.first().description};
        return relativeTo(m_root, folders);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temporary.isValid());
        // Lets the unprivileged child of withoutRootsPower reach the trees.
        QVERIFY(::chmod(nativePath(m_temporary.path()).constData(), 0755) == 0);
    }

    void init()
    {
        // For example "<temporary>/t3/" in the third run. Trees from earlier tests cannot leak
        // into later ones.
        m_root = m_temporary.path() + QStringLiteral("/t%1/").arg(++m_testNumber);
        QVERIFY(QDir().mkpath(m_root));
    }

    void breadthFirstOrder()
    {
        // Three levels: a, b and c; then x, y and z; then deep. The file at the root must not
        // appear in the walk.
        QVERIFY(makeFolders(m_root, {"a/x/deep", "a/y", "b", "c/z"}));
        QVERIFY(makeFile(nativePath(m_root + "f.txt")));
        const QStringList found = walkRoot();
        QCOMPARE(sorted(found), sorted({"", "a/", "b/", "c/", "a/x/", "a/y/", "c/z/", "a/x/deep/"}));
        // The only third-level folder must come last in a breadth-first walk.
        QVERIFY(found.indexOf("a/x/deep/") == found.size() - 1);
        verifyBreadthFirst(found, 1);
        // The first level follows the root, in name order.
        QCOMPARE(found.mid(1, 3), QStringList({"a/", "b/", "c/"}));

        // Several entries of the caller: kept first, in their order; a folder without
        // subfolders adds nothing.
        test::RecordingReporter reporter;
        // Caller entries are given in reverse name order to show that the walk keeps them as
        // given.
        const QStringList callers{m_root + "c/", m_root + "b/", m_root + "a/"};
        const QStringList fromSeveral = relativeTo(m_root, walk(callers, reporter));
        QCOMPARE(fromSeveral.mid(0, 3), QStringList({"c/", "b/", "a/"}));
        QCOMPARE(sorted(fromSeveral.mid(3)), sorted({"c/z/", "a/x/", "a/y/", "a/x/deep/"}));
        // z comes first because its parent c is the first caller entry.
        QCOMPARE(fromSeveral[3], QStringLiteral("c/z/"));
        verifyBreadthFirst(fromSeveral, 3);
        // b has no subfolders, so its walk leaves the list as it was.
        QCOMPARE(relativeTo(m_root, walk({m_root + "b/"}, reporter)), QStringList{"b/"});
        QVERIFY(reporter.reports.isEmpty());
    }

    // Each folder's entries come as a file manager shows them: numbers by their value, letter case
    // and accents after the letters themselves; folders still level by level.
    void namesComeInTheOrderAFileManagerShows()
    {
        // Created in a scrambled order, so the result cannot come from the order of creation or of
        // the folder's own listing.
        const QStringList created{"zebra", "file2", QString::fromUtf8("über"), "a", "file10", "File3"};
        // file2 comes before file10 by numeric value. File3 falls between them whatever its case.
        // The accented name sorts with its base letter, before zebra.
        const QStringList shown{"a", "file2", "File3", "file10", QString::fromUtf8("über"), "zebra"};
        for (const QString& name : created) {
            // The same names inside a/ check the ordering within one parent on the second level.
            QVERIFY(makeFolders(m_root, {name, "a/" + name}));
            QVERIFY(makeFile(nativePath(m_root + name + ".html")));
        }
        // Only a/ has children, so the second level is just a/'s children, directly after the
        // first level.
        QStringList walked{""};
        for (const QString& parent : {QString(), QStringLiteral("a/")}) {
            for (const QString& name : shown)
                walked << parent + name + "/";
        }
        QCOMPARE(walkRoot(), walked);
        QStringList files;
        for (const QString& name : shown)
            files << name + ".html";
        // ListFiles gives the same order, not a plain sort.
        QCOMPARE(ListFiles(m_root, "*.html").names, files);
    }

    // Every name that is valid UTF-8 is an ordinary name here, whatever its characters.
    void subfolderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "reports 2024";
        QTest::newRow("Latin-1 letters") << QString::fromUtf8("café Ökonomie ÿ");
        // Each row is made one subfolder deep with a child, so the walk must both list it and
        // enter it.
        QTest::newRow("no-break space (160)") << QString(QChar(0xA0));
        QTest::newRow("tilde (126)") << "~old";
        QTest::newRow("hidden") << ".cache";
        QTest::newRow("typographic dash") << QString::fromUtf8("2020–2021");
        QTest::newRow("typographic quote") << QString::fromUtf8("Bob’s");
        QTest::newRow("euro sign (128)") << QString::fromUtf8("€");
        QTest::newRow("C1 control of an unassigned byte") << QString(QChar(0x81));
        QTest::newRow("Cyrillic") << QString::fromUtf8("Отчёты");
        QTest::newRow("Greek") << QString::fromUtf8("Αναφορές");
        QTest::newRow("CJK") << QString::fromUtf8("日本");
        QTest::newRow("outside the 16-bit plane") << QString::fromUtf8("a😀");
        QTest::newRow("question mark") << "why?";
        // POSIX allows a newline in a name, and the walk must keep it as is.
        QTest::newRow("control character") << "line\nbreak";
        QTest::newRow("delete (127)") << QString(QChar(0x7F));
    }

    void subfolderNames()
    {
        QFETCH(QString, name);
        // The inner folder proves the walk entered the folder with the odd name.
        QVERIFY(makeFolders(m_root, {name + "/inside"}));
        QCOMPARE(walkRoot(), QStringList({"", name + "/", name + "/inside/"}));
    }

    void kernelFileSystemsAreShut()
    {
        // These kernel folders report the shut bits whatever is on disk.
        for (const char* folder : {"/proc", "/sys", "/dev"})
            QCOMPARE(lookUpAttributes(folder).attributes, Hidden | System | Directory);
        QVERIFY(makeFolders(m_root, {"open"}));
        QVERIFY(makeLink("/proc", m_root + "processes"));
        QVERIFY(makeLink("/sys", m_root + ".devices"));
        // Reached through a link, the shut bits stay and ReparsePoint is added.
        QCOMPARE(lookUpAttributes(m_root + "processes/").attributes,
                 Hidden | System | Directory | ReparsePoint);
        // Neither link is listed or entered; only the real folder "open/" is found.
        QCOMPARE(walkRoot(), QStringList({"", "open/"}));
        // A caller's shut entry stays in the list but is not listed.
        test::RecordingReporter reporter;
        // The shut caller entries stay in place, and nothing is added below them.
        QCOMPARE(walk({"/proc/", m_root + "processes/"}, reporter),
                 QStringList({"/proc/", m_root + "processes/"}));
    }

    void shutByAttributes_data()
    {
        // The rows OR addedBits onto the real attributes. Hidden comes from the leading dot of
        // ".system" and Directory from the disk. Only rows with System but without ReadOnly or
        // Archive expect the folder to be shut.
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<int>("addedBits");
        QTest::addColumn<bool>("shut");
        QTest::newRow("hidden + directory (18)") << false << 0 << false;
        QTest::newRow("hidden + system + directory (22)") << false << int(System) << true;
        QTest::newRow("... + link (1046)") << true << int(System) << true;
        QTest::newRow("... + read-only (23)") << false << int(System | ReadOnly) << false;
        QTest::newRow("... + archive (54)") << false << int(System | Archive) << false;
    }

    // Bits a folder in a temporary folder cannot have, added to what the file system says.
    void shutByAttributes()
    {
        QFETCH(bool, throughLink);
        QFETCH(int, addedBits);
        QFETCH(bool, shut);
        QTemporaryDir outside;
        const QString shutCandidate = m_root + ".system/";
        QVERIFY(makeFolders(m_root, {"visible"}));
        // With throughLink, ".system" is a link to an outside folder that holds "inside";
        // otherwise it is a real folder.
        QVERIFY(throughLink ? makeFolders(outside.path(), {"/inside"}) &&
                                  makeLink(outside.path(), shutCandidate.chopped(1))
                            : makeFolders(shutCandidate, {"inside"}));
        // The walk looks up folders with a trailing slash, so the bits are added only when the
        // path equals shutCandidate exactly.
        const auto withBits = [&](const QString& path) {
            AttributeLookup lookup = lookUpAttributes(path);
            if (path == shutCandidate)
                lookup.attributes |= addedBits;
            return lookup;
        };
        const QStringList found = walkRoot(withBits);
        QVERIFY(found.contains("visible/"));
        QCOMPARE(found.contains(".system/"), !shut);
        QCOMPARE(found.contains(".system/inside/"), !shut);
    }

    void rootIsListedEvenWhenShut()
    {
        QVERIFY(makeFolders(m_root, {"a/b"}));
        QStringList looked;
        // Every lookup reports a shut folder and records the path it was asked about.
        const auto allShut = [&](const QString& path) {
            looked << path;
            return AttributeLookup{Hidden | System | Directory, 0};
        };
        test::RecordingReporter reporter;
        QCOMPARE(walk({"/"}, reporter, allShut), QStringList{"/"});
        // Children of "/" were looked up, which shows "/" itself was listed. /tmp and /proc are
        // folders that usually exist there.
        QVERIFY2(looked.contains("/tmp/") || looked.contains("/proc/"), qPrintable(looked.join(' ')));
        looked.clear();
        QCOMPARE(walk({m_root + "a/"}, reporter, allShut), QStringList{m_root + "a/"});
        // A non-root caller entry that reads as shut is looked up but not listed, so its child b
        // is never asked about.
        QCOMPARE(looked, QStringList{m_root + "a/"});
        QVERIFY(reporter.reports.isEmpty());
    }

    void linkLoopEnds()
    {
        QVERIFY(makeFolders(m_root, {"a"}));
        // Both links point back to folders already found, the root and a. The walk adds neither
        // and ends.
        QVERIFY(makeLink("..", m_root + "a/up"));
        QVERIFY(makeLink(".", m_root + "a/self"));
        QCOMPARE(walkRoot(), QStringList({"", "a/"}));
    }

    void linkToFolderIsFollowedOnce()
    {
        QTemporaryDir outside;
        QVERIFY(makeFolders(outside.path(), {"/inner"}));
        // Two links to the same folder: only one is listed, with its child. The test accepts
        // either one.
        QVERIFY(makeLink(outside.path(), m_root + "first"));
        QVERIFY(makeLink(outside.path(), m_root + "second"));
        QVERIFY(makeFile(nativePath(m_root + "file")));
        // A link to a file is not a folder and adds nothing.
        QVERIFY(makeLink(m_root + "file", m_root + "fileLink"));
        const QStringList found = walkRoot();
        QCOMPARE(found.size(), 3);
        QVERIFY2(found[1] == "first/" || found[1] == "second/", qPrintable(found[1]));
        QCOMPARE(found[2], found[1] + "inner/");
    }

    void failingFolders_data()
    {
        QTest::addColumn<int>("errnum");
        QTest::addColumn<bool>("callersEntryKept");
        QTest::addColumn<bool>("foundFolderReported");
        QTest::newRow("permission denied (70)") << EACCES << false << false;
        QTest::newRow("path not found (76)") << ENOENT << false << false;
        // Only a failure other than EACCES or ENOENT keeps the caller's entry and reports a folder
        // found by the walk.
        QTest::newRow("other failure") << EIO << true << true;
    }

    // A failing read of a folder's attributes: dropped without a message on 70 and 76; otherwise
    // left unlisted, and reported when it keeps a found folder from joining the list.
    void failingFolders()
    {
        QFETCH(int, errnum);
        QFETCH(bool, callersEntryKept);
        QFETCH(bool, foundFolderReported);
        QVERIFY(makeFolders(m_root, {"bad/inside", "good/inside"}));
        const QString bad = m_root + "bad/";
        // Only the path "bad/", with its trailing slash, fails; every other path uses the real
        // lookup.
        const auto failing = [&](const QString& path) {
            return path == bad ? AttributeLookup{0, errnum} : lookUpAttributes(path);
        };
        test::RecordingReporter reporter;
        // bad/ appears twice, so the test can see each copy kept or dropped in its place.
        const QStringList fromCaller = walk({bad, m_root + "good/", bad}, reporter, failing);
        // When kept, the bad entries are not listed, so bad/inside never appears.
        QCOMPARE(relativeTo(m_root, fromCaller), callersEntryKept
                                                     ? QStringList({"bad/", "good/", "bad/", "good/inside/"})
                                                     : QStringList({"good/", "good/inside/"}));
        QVERIFY(reporter.reports.isEmpty());

        // bad/ found under the root is left out in every row; the rows differ only in whether a
        // report is made.
        const QStringList found = relativeTo(m_root, walk({m_root}, reporter, failing));
        QCOMPARE(sorted(found), sorted({"", "good/", "good/inside/"}));
        QCOMPARE(reporter.reports.size(), foundFolderReported ? 1 : 0);
        if (foundFolderReported) {
            QCOMPARE(reporter.reports[0].location,
                     QStringLiteral("in PellamTitle2021/08/31.AddFolder.GetSubDirectories2016 "));
            QCOMPARE(reporter.reports[0].line, 102);
            // The description is the system's error text for EIO, decoded from the local 8-bit
            // encoding.
            QCOMPARE(reporter.reports[0].description, QString::fromLocal8Bit(strerror(EIO)));
        }
    }

    // Folders the user may not read, or may list but not enter, are left out with their subtrees
    // and counted; no report.
    void withoutPermission()
    {
        // shut1 (with a child) and shut2 get mode 0. listOnly gets 0444, so it can be read but not
        // entered.
        QVERIFY(makeFolders(m_root, {"shut1/inside", "shut2", "open/inside", "listOnly/inside"}));
        QVERIFY(makeFile(nativePath(m_root + "open/.readOnly"), 0444));
        QVERIFY(makeFile(nativePath(m_root + "open/.writable"), 0666));
        QVERIFY(makeFile(nativePath(m_root + "open/unreadable"), 0222));
        QVERIFY(makeFile(nativePath(m_root + "listOnly/page.html")));
        const QList<std::pair<QString, mode_t>> shutFolders{
            {m_root + "shut1", 0}, {m_root + "shut2", 0}, {m_root + "listOnly", 0444}};
        // Restores 0755 even if a check fails, so QTemporaryDir can remove the tree.
        const auto reopen = qScopeGuard([&] {
            for (const auto& [folder, mode] : shutFolders)
                ::chmod(nativePath(folder).constData(), 0755);
        });
        for (const auto& [folder, mode] : shutFolders)
            QVERIFY(::chmod(nativePath(folder).constData(), mode) == 0);
        // A non-empty reason means an unprivileged user could not reach the tree, so the test
        // cannot run.
        const QString why = test::whyNobodyCannotReach(m_root);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // The lambda runs without root's power. Its answers come back as lines in a fixed order:
        // three from the root walk, two from the caller walk, then report count, two attribute
        // values, FileExists, listing, two errors and two count pairs.
        const QStringList answers = test::withoutRootsPower([&] {
            test::RecordingReporter reporter;
            LeftOut fromRoot;
            LeftOut fromCaller;
            QStringList lines = relativeTo(m_root, walk({m_root}, reporter, lookUpAttributes, &fromRoot));
            lines << relativeTo(
                m_root, walk({m_root + "shut1/", m_root + "open/", m_root + "shut2/", m_root + "listOnly/"},
                             reporter, lookUpAttributes, &fromCaller));
            lines << QString::number(reporter.reports.size());
            lines << QString::number(lookUpAttributes(m_root + "open/.readOnly").attributes);
            lines << QString::number(lookUpAttributes(m_root + "open/.writable").attributes);
            lines << QString::number(FileExists(m_root + "open/unreadable"));
            // Joined with "|" so the listing fits in one line.
            lines << QStringList(ListFiles(m_root + "open", "*").names).join(u'|');
            for (const char* folder : {"shut1", "listOnly"}) {
                try {
                    ListFiles(m_root + folder, "*");
                    lines << QStringLiteral("listed");
                } catch (const RuntimeError& error) {
                    lines << QString::number(error.number());
                }
            }
            lines
                << QStringLiteral("%1 %2").arg(fromRoot.unreadableFolders).arg(fromCaller.unreadableFolders);
            lines << QStringLiteral("%1 %2").arg(fromRoot.invalidNames).arg(fromCaller.invalidNames);
            return lines;
        });
        QCOMPARE(sorted(answers.mid(0, 3)), sorted({"", "open/", "open/inside/"}));
        QCOMPARE(answers.mid(3, 2), QStringList({"open/", "open/inside/"}));
        // 35 is the 34 of a writable dot-file plus ReadOnly; the 22-to-23 step in
        // shutByAttributes_data shows ReadOnly adds 1.
        QCOMPARE(answers.mid(5, 3), QStringList({"0", "35", "34"}));
        // The unreadable file does not count as existing, and the listing below leaves it out.
        QCOMPARE(answers.value(8), QStringLiteral("0"));
        QCOMPARE(sorted(answers.value(9).split(u'|')), sorted({".readOnly", ".writable"}));
        // Listing a folder that cannot be read or cannot be entered throws error 70, matching the
        // permission-denied row of failingFolders_data.
        QCOMPARE(answers.mid(10, 2), QStringList({"70", "70"}));
        // Each walk counts all three shut folders: shut1, shut2 and listOnly.
        QCOMPARE(answers.value(12), QStringLiteral("3 3"));
        QCOMPARE(answers.value(13), QStringLiteral("0 0"));
    }

    void leftOutMessage_data()
    {
        QTest::addColumn<int>("invalidNames");
        QTest::addColumn<int>("unreadableFolders");
        QTest::addColumn<QString>("message");
        // Nothing left out gives an empty message.
        QTest::newRow("nothing") << 0 << 0 << "";
        QTest::newRow("one name") << 1 << 0
                                  << "1 file or folder was skipped because its name is not valid UTF-8.";
        QTest::newRow("names") << 2 << 0
                               << "2 files or folders were skipped because their names are not valid UTF-8.";
        QTest::newRow("one folder") << 0 << 1 << "1 folder could not be read: permission denied.";
        QTest::newRow("folders") << 0 << 2 << "2 folders could not be read: permission denied.";
        // When both counts are set, the two sentences are joined with "\r" in a single message.
        QTest::newRow("both, one message") << 3 << 1
                                           << "3 files or folders were skipped because their names are not "
                                              "valid UTF-8.\r1 folder could not be "
                                              "read: permission denied.";
    }

    void leftOutMessage()
    {
        QFETCH(int, invalidNames);
        QFETCH(int, unreadableFolders);
        QFETCH(QString, message);
        // The third member of LeftOut is left default.
        QCOMPARE(orvello::leftOutMessage({invalidNames, unreadableFolders, {}}), message);
    }

    void attributes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("attributes");
        // A plain file gets only Archive; a leading dot adds Hidden.
        QTest::newRow("file") << "page.html" << int(Archive);
        QTest::newRow("writable dot-file (34)") << ".page.html" << int(Hidden | Archive);
        QTest::newRow("folder") << "folder" << int(Directory);
        QTest::newRow("hidden folder") << ".folder" << int(Directory | Hidden);
        // A link gets ReparsePoint plus the bits of what it points to. A dangling link gets only
        // ReparsePoint.
        QTest::newRow("link to a file") << "fileLink" << int(ReparsePoint | Archive);
        QTest::newRow("link to a folder") << "folderLink" << int(ReparsePoint | Directory);
        QTest::newRow("link to a folder, as a folder") << "folderLink/" << int(ReparsePoint | Directory);
        QTest::newRow("dangling link") << "dangling" << int(ReparsePoint);
        // A FIFO gets no bits at all.
        QTest::newRow("FIFO") << "pipe.html" << 0;
        // The root is not Hidden, although it has no ordinary name.
        QTest::newRow("root") << "/" << int(Directory);
    }

    void attributes()
    {
        QFETCH(QString, path);
        QFETCH(int, attributes);
        QVERIFY(makeFolders(m_root, {"folder", ".folder"}));
        QVERIFY(makeFile(nativePath(m_root + "page.html")));
        QVERIFY(makeFile(nativePath(m_root + ".page.html")));
        QVERIFY(makeLink("page.html", m_root + "fileLink"));
        QVERIFY(makeLink("folder", m_root + "folderLink"));
        QVERIFY(makeLink("missing", m_root + "dangling"));
        QVERIFY(::mkfifo(nativePath(m_root + "pipe.html").constData(), 0644) == 0);
        // Absolute paths are used as given; the others are taken relative to the test folder.
        QCOMPARE(fileAttributes(path.startsWith(u'/') ? path : m_root + path), attributes);
    }

    void missingPaths()
    {
        // A missing file in an existing folder and a file in a missing folder give different error
        // numbers, though the lookup reports ENOENT for both.
        for (const auto& [path, number] : {std::pair{m_root + "missing.html", FileNotFound},
                                           std::pair{m_root + "missing/page.html", PathNotFound}}) {
            QVERIFY(!isFolder(path));
            QVERIFY(!FileExists(path));
            QCOMPARE(lookUpAttributes(path).errnum, ENOENT);
            try {
                // Unlike lookUpAttributes, which returns the error, fileAttributes throws it.
                fileAttributes(path);
                QFAIL("no error");
            } catch (const RuntimeError& error) {
                QCOMPARE(error.number(), int(number));
            }
        }
        // A missing folder lists as empty instead of throwing, unlike the unreadable folders in
        // withoutPermission.
        QVERIFY(ListFiles(m_root + "missing", "*.*").names.isEmpty());
    }

    void fileExists_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        QTest::newRow("file") << "page.html" << true;
        QTest::newRow("hidden file") << ".page.html" << true;
        QTest::newRow("link to a file") << "fileLink" << true;
        // A trailing slash after a file name makes it not exist.
        QTest::newRow("file as a folder") << "page.html/" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("dangling link") << "dangling" << false;
        // Only regular files and links to them count; FIFOs, sockets, devices and folders do not.
        QTest::newRow("FIFO") << "pipe.html" << false;
        QTest::newRow("socket") << "socket.html" << false;
        QTest::newRow("device") << "/dev/null" << false;
        QTest::newRow("empty path") << "" << false;
    }

    void fileExists()
    {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        QVERIFY(makeFolders(m_root, {"folder"}));
        QVERIFY(makeFile(nativePath(m_root + "page.html")));
        QVERIFY(makeFile(nativePath(m_root + ".page.html")));
        QVERIFY(makeLink("page.html", m_root + "fileLink"));
        QVERIFY(makeLink("missing", m_root + "dangling"));
        QVERIFY(::mkfifo(nativePath(m_root + "pipe.html").constData(), 0644) == 0);
        QVERIFY(makeSocket(m_root + "socket.html"));
        // The empty path is passed unchanged, not turned into the test folder.
        QCOMPARE(FileExists(path.isEmpty() || path.startsWith(u'/') ? path : m_root + path), exists);
    }

    void listFiles_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("names");
        // Hidden, tilde and double-dot names match. So does a link to a file, but not the dangling
        // link, the folder or the FIFO named *.txt.
        const QStringList txt{"a.txt", "B.TXT", ".hidden.txt", "x..txt", "~temp.txt", "link.txt"};
        const QStringList all = txt + QStringList{"c.html", "README"};
        QTest::newRow("txt") << "*.txt" << txt;
        // Matching ignores letter case.
        QTest::newRow("letter case") << "*.TxT" << txt;
        // "*.*" also matches a name with no dot, such as README.
        QTest::newRow("every file") << "*.*" << all;
        QTest::newRow("star") << "*" << all;
        QTest::newRow("one character") << "?.txt" << QStringList{"a.txt", "B.TXT"};
        QTest::newRow("typed with a dot") << "*..txt" << QStringList{"x..txt"};
        // "*.htm" does not match "c.html".
        QTest::newRow("no short-name match") << "*.htm" << QStringList{};
        QTest::newRow("whole name") << "readme" << QStringList{"README"};
        QTest::newRow("star in the middle") << "*e*.*" << QStringList{"~temp.txt", "README", ".hidden.txt"};
    }

    void listFiles()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, names);
        for (const char* name : {"a.txt", "B.TXT", ".hidden.txt", "x..txt", "~temp.txt", "c.html", "README"})
            QVERIFY(makeFile(nativePath(m_root + name)));
        QVERIFY(makeLink("a.txt", m_root + "link.txt"));
        QVERIFY(makeLink("gone.txt", m_root + "dangling.txt"));
        QVERIFY(makeFolders(m_root, {"folder.txt"}));
        QVERIFY(::mkfifo(nativePath(m_root + "pipe.txt").constData(), 0644) == 0);
        const FileListing listing = ListFiles(m_root, pattern);
        QCOMPARE(sorted(listing.names), sorted(names));
        QCOMPARE(listing.invalidNames, 0);
        // The folder can be given with or without its trailing slash.
        QCOMPARE(ListFiles(m_root.chopped(1), pattern).names, listing.names);
    }

    void namesThatAreNotUtf8()
    {
        // Names are built as raw bytes, because a QString could not hold them.
        const QByteArray root = nativePath(m_root);
        // QDir cannot see these names, so QTemporaryDir cannot remove them.
        const auto removeThem = qScopeGuard([&] {
            ::unlink(root + "caf\xE9.html");
            ::unlink(root + "bad\xFF/page.html");
            ::rmdir(root + "bad\xFF/inside");
            ::rmdir(root + "bad\xFF");
        });
        // A file whose name is not valid UTF-8.
        QVERIFY(makeFile(root + "caf\xE9.html"));
        QVERIFY(makeFile(root + "good.html"));
        QVERIFY(::mkdir(QByteArray(root + "bad\xFF").constData(), 0755) == 0);
        QVERIFY(::mkdir(QByteArray(root + "bad\xFF/inside").constData(), 0755) == 0);
        QVERIFY(::mkdir(QByteArray(root + "good").constData(), 0755) == 0);
        QVERIFY(makeFile(root + "bad\xFF/page.html"));

        FileListing listing = ListFiles(m_root, "*.html");
        QCOMPARE(listing.names, QStringList{"good.html"});
        // The invalid name is counted instead of listed.
        QCOMPARE(listing.invalidNames, 1);
        // With a pattern it would not match anyway, the invalid .html name is not counted.
        QCOMPARE(ListFiles(m_root, "*.txt").invalidNames, 0);

        QStringList folders{m_root};
        CountingPump pump;
        test::RecordingReporter reporter;
        // The walk counts 1 here and leaves out the folder with the invalid name, together with
        // its child.
        QCOMPARE(GetSubDirectories2016(folders, pump, reporter).invalidNames, 1);
        QCOMPARE(relativeTo(m_root, folders), QStringList({"", "good/"}));
        QVERIFY(reporter.reports.isEmpty());
    }

    // The event loop runs inside the walk; another walk started there runs to its end first and
    // leaves the first one undisturbed.
    void walkInsideAWalk()
    {
        QVERIFY(makeFolders(m_root, {"first/a", "second/b/c"}));
        QStringList inner{m_root + "second/"};
        CountingPump pump;
        test::RecordingReporter reporter;
        bool started = false;
        // The pump's first pass starts an inner walk. The inner walk uses the same pump and calls
        // this hook again, but std::exchange lets only the first call start a walk.
        pump.onPass = [&] {
            if (!std::exchange(started, true))
                GetSubDirectories2016(inner, pump, reporter);
        };
        QStringList outer{m_root + "first/"};
        GetSubDirectories2016(outer, pump, reporter);
        // The outer walk's result is unchanged by the walk that ran inside it.
        QCOMPARE(relativeTo(m_root, outer), QStringList({"first/", "first/a/"}));
        QCOMPARE(relativeTo(m_root, inner), QStringList({"second/", "second/b/", "second/b/c/"}));
        QVERIFY(reporter.reports.isEmpty());
    }
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(FolderWalkTest)
#include "tst_folderwalk.moc"
