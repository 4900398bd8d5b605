// The three ways of filling the list on the real window: the file dialog, a whole folder tree
// with a chosen extension, and files and folders dropped on the list; real folder trees in
// temporary folders, real drop events.
#include "conversionrun.h"
#include "filelistview.h"
#include "folderwalk.h"
#include "windowfixture.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvello;
using namespace orvello::test;

namespace {

// The entries of the list with `root` taken off their front.
QStringList entriesBelow(const WindowFixture& fixture, const QString& root)
{
    // Entries are numbered from 1; entries outside root are kept whole, and "/tmp/x/a/b.html"
    // below "/tmp/x/" becomes "a/b.html".
    QStringList entries;
    for (int index = 1; index <= fixture.form->entryCount(); ++index) {
        QString entry = fixture.form->entryText(index);
        if (entry.startsWith(root))
            entry.remove(0, root.size());
        entries << entry;
    }
    return entries;
}

QStringList sorted(QStringList list)
{
    // The list is taken by value, so the caller's list is left unsorted.
    list.sort();
    return list;
}

// Every entry of a folder comes before the entries of its subfolders (the walk is breadth first).
void verifyFoldersBeforeSubfolders(const QStringList& entries)
{
    // Compares the slash count of neighbours: "a/inner.html" followed by "page.html" fails. This
    // only works on relative entries, so that the root's own slashes do not count.
    for (qsizetype i = 1; i < entries.size(); ++i)
        QVERIFY2(entries[i - 1].count(u'/') <= entries[i].count(u'/'), qPrintable(entries.join(u' ')));
}

// A tree with files of every kind the adders tell apart.
void writeTree(const QString& root)
{
    // The tests expect "~report.html" and ".report2.html" to be left out by every add-all, while
    // ".folder/inside.html", "Upper.HTML" and the extensionless "noDot" can be added.
    for (const char* name : {"page.html", "Upper.HTML", "~report.html", ".report2.html", "notes.txt", "noDot",
                             "a/inner.html", "a/b/deep.html", "a/b/deep.htm", ".folder/inside.html"})
        writeFile(root + QString::fromLatin1(name), "<table><tr><td>x</td></tr></table>");
}

QString slashed(const QTemporaryDir& folder)
{
    // The trailing slash makes entriesBelow give names without a leading slash.
    return folder.path() + u'/';
}

// Runs `action` as soon as the event loop runs (inside the walk's first yield).
void atFirstYield(std::function<void()> action)
{
    // A zero timer fires only when events are processed, which here is inside the add's first
    // yield; the action's captured locals must still be alive then.
    QTimer::singleShot(0, qApp, std::move(action));
}

class DropFixture : public WindowFixture
{
public:
    // A window that is not shown paints nothing: painting would wait for threads a child process
    // of withoutRootsPower does not have.
    explicit DropFixture(bool shown = true)
    {
        // Loads the form before showing it, so its controls exist when the test looks them up.
        load();
        if (shown)
            form->show();
    }

    // The drag events are sent to the list's viewport, as a real drag would deliver them.
    QWidget* target() { return control<FileListView>("ListView1")->viewport(); }

    // Drags `data` over the list and drops it; true when the list accepted it at every step.
    bool drop(QMimeData* data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        // The events only borrow the data, so this owns and frees it once all three events are
        // done.
        const std::unique_ptr<QMimeData> owned(data);
        const QPoint centre = target()->rect().center();
        // Enter, move and drop are sent in the order a real drag delivers them, and each must be
        // accepted on its own.
        QDragEnterEvent enter(centre, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target(), &enter);
        QDragMoveEvent move(centre, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target(), &move);
        QDropEvent dropped(QPointF(centre), actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target(), &dropped);
        // A move would let the source delete what it dragged.
        const bool copied = dropped.dropAction() == Qt::CopyAction;
        QCoreApplication::processEvents(); // the dropped files are added after the drop
        // All four conditions must hold: a drop that was accepted only as a move still counts as
        // refused.
        return enter.isAccepted() && move.isAccepted() && dropped.isAccepted() && copied;
    }
};

// Drag data as the platform hands it over: the bytes of its list of addresses as they came. (A
// QMimeData given the list turns it into QUrls at once, which have lost bytes that are not UTF-8.)
class PlatformUriList : public QMimeData
{
public:
    // Keeps the bytes exactly as given, including those that are not valid UTF-8.
    explicit PlatformUriList(QByteArray list) : m_list(std::move(list)) {}
    // Offers nothing but text/uri-list, so the list cannot take the drop from any other format.
    bool hasFormat(const QString& format) const override { return format == uriList(); }
    QStringList formats() const override { return {uriList()}; }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        // Hands the bytes over unchanged, so the list's own parsing of the addresses is what gets
        // tested.
        return format == uriList() ? QVariant(m_list) : QVariant();
    }

private:
    static QString uriList() { return QStringLiteral("text/uri-list"); }
    QByteArray m_list;
};

QMimeData* filesData(const QStringList& paths)
{
    // The caller takes ownership, normally by passing the result straight to drop.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    // setUrls offers the paths as text/uri-list, the format a file manager uses.
    data->setUrls(urls);
    return data;
}

} // namespace

class AddFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void addHtmlFiles_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<bool>("tooLong");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("message");
        // A single chosen path is expected exactly as given, double slash included, while paths
        // from a multiple choice come out with the doubled slash folded.
        QTest::newRow("one file stands as given")
            << QStringList{"/data//one.htm"} << false << QStringList{"/data//one.htm"} << "";
        QTest::newRow("several in the dialog's order")
            << QStringList{"/data//b.html", "/a.htm", "/data/a.htm"} << false
            << QStringList{"/data/b.html", "/a.htm", "/data/a.htm"} << "";
        // An empty choice means the dialog was cancelled: nothing is added and no message is
        // shown.
        QTest::newRow("cancelled") << QStringList{} << false << QStringList{} << "";
        // The message separates its lines with carriage returns and is expected with no icon.
        QTest::newRow("too many for the dialog")
            << QStringList{"/a.htm"} << true << QStringList{}
            << "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.";
    }

    void addHtmlFiles()
    {
        QFETCH(QStringList, chosen);
        QFETCH(bool, tooLong);
        QFETCH(QStringList, entries);
        QFETCH(QString, message);
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        fixture.dialogs.chosenFiles = chosen;
        fixture.dialogs.selectionTooLong = tooLong;
        // A real click on the button, so the button's wiring is tested as well as its handler.
        QTest::mouseClick(fixture.control("PushButton1"), Qt::LeftButton);

        // The dialog is expected to open exactly once, with this title and filter, in every row,
        // cancelled and too-long included.
        QCOMPARE(fixture.dialogs.fileDialogs,
                 (QList<QStringList>{
                     {"Add File(s) - Hold Ctrl to select multiple files", "HTML Files (*.htm *.html)"}}));
        QCOMPARE(entriesBelow(fixture, QString()), entries);
        QCOMPARE(fixture.dialogs.messages.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(fixture.dialogs.messages[0].text, message);
            QCOMPARE(fixture.dialogs.messages[0].title, QStringLiteral("Orvello"));
            QCOMPARE(fixture.dialogs.messages[0].icon, MessageIcon::None);
        }
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    void addAllInFolder_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("entries");
        // The extension is matched without regard to letter case, and "deep.htm" does not count as
        // html.
        QTest::newRow("html, any letter case")
            << "html"
            << QStringList{"page.html", "Upper.HTML", ".folder/inside.html", "a/inner.html", "a/b/deep.html"};
        QTest::newRow("* for every file")
            << "*" << QStringList{"page.html",           "Upper.HTML",   "notes.txt",     "noDot",
                                  ".folder/inside.html", "a/inner.html", "a/b/deep.html", "a/b/deep.htm"};
        QTest::newRow("txt") << "txt" << QStringList{"notes.txt"};
        // The extension is compared with the text after the dot, so a leading dot matches nothing.
        QTest::newRow("a leading dot matches nothing") << ".html" << QStringList{};
    }

    void addAllInFolder()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, entries);
        QTemporaryDir tree;
        writeTree(slashed(tree));
        // The stored LastFolder is where the folder browser is expected to start; no Extension is
        // stored, so "html" should be proposed.
        WindowFixture fixture("[Orvello]\nLastFolder=/earlier\n");
        fixture.load();
        fixture.form->show();
        fixture.dialogs.inputAnswer = extension;
        fixture.dialogs.chosenFolder = tree.path();
        QTest::mouseClick(fixture.control("PushButton5"), Qt::LeftButton);

        QCOMPARE(fixture.dialogs.inputs,
                 (QList<QStringList>{{"Orvello",
                                      "Enter file extension to load:\r\r(* for all files, txt for all txt "
                                      "files, doc for all doc files, etc.)",
                                      "html"}}));
        // The browser is expected to be opened once, starting at the stored folder.
        QCOMPARE(fixture.dialogs.browses, (QList<QStringList>{{"Please select folder:", "/earlier"}}));
        const QStringList added = entriesBelow(fixture, slashed(tree));
        // Only the set of entries is fixed, because order within a level is checked by the call
        // below.
        QCOMPARE(sorted(added), sorted(entries));
        verifyFoldersBeforeSubfolders(added);
        // Both answers are expected to be stored, so the next add proposes them.
        QCOMPARE(fixture.setting(QStringLiteral("Extension")), extension);
        QCOMPARE(fixture.setting(QStringLiteral("LastFolder")), tree.path());
        QCOMPARE(fixture.form->mousePointer(), int(DefaultPointer));
        QCOMPARE(fixture.dialogs.messages.size(), 0); // nothing found says nothing either
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    void cancellingStopsTheAdd_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("browses");
        QTest::addColumn<QString>("storedExtension");
        // An empty answer cancels at the question: the browser is never opened, so the folder
        // given here is not used and the stored extension stays "htm".
        QTest::newRow("the extension") << ""
                                       << "-" << 0 << "htm";
        // A cancelled browse comes after the new extension has already been stored, while
        // LastFolder keeps its old value.
        QTest::newRow("the folder") << "txt"
                                    << "" << 1 << "txt";
    }

    void cancellingStopsTheAdd()
    {
        QFETCH(QString, extension);
        QFETCH(QString, folder);
        QFETCH(int, browses);
        QFETCH(QString, storedExtension);
        WindowFixture fixture("[Orvello]\nExtension=htm\nLastFolder=/earlier\n");
        fixture.load();
        fixture.dialogs.inputAnswer = extension;
        fixture.dialogs.chosenFolder = folder;
        // Calls the handler directly; this test does not need the window shown.
        fixture.form->PushButton5_Click();
        QCOMPARE(fixture.dialogs.inputs.value(0).value(2), QStringLiteral("htm")); // the stored one proposed
        QCOMPARE(fixture.dialogs.browses.size(), browses);
        QCOMPARE(fixture.setting(QStringLiteral("Extension")), storedExtension);
        QCOMPARE(fixture.setting(QStringLiteral("LastFolder")), QStringLiteral("/earlier"));
        QCOMPARE(fixture.form->entryCount(), 0);
        QCOMPARE(fixture.dialogs.messages.size(), 0);
    }

    void aReadOnlyDotFileIsKept()
    {
        // A process running as root can write any file, so the read-only case cannot come up
        // there.
        if (::geteuid() == 0)
            QSKIP("Running as root: every file is writable, so no file reads as read-only");
        QTemporaryDir tree;
        writeFile(tree.filePath(QStringLiteral(".readOnly.html")), "x");
        // Only the owner's read bit is left. The writable ".report2.html" of writeTree is expected
        // to be left out, while this read-only one is listed.
        QVERIFY(QFile::setPermissions(tree.filePath(QStringLiteral(".readOnly.html")), QFile::ReadOwner));
        WindowFixture fixture;
        fixture.load();
        fixture.dialogs.inputAnswer = QStringLiteral("html");
        fixture.dialogs.chosenFolder = tree.path();
        fixture.form->PushButton5_Click();
        QCOMPARE(entriesBelow(fixture, slashed(tree)), QStringList{".readOnly.html"});
    }

    // The hourglass shows while the walk runs; an add that starts while a run shows it leaves it.
    void theHourglassShowsDuringTheWalk_data()
    {
        QTest::addColumn<int>("before");
        QTest::newRow("idle window") << int(DefaultPointer);
        // A run already showing the busy pointer should find it still busy after the add ends.
        QTest::newRow("during a run") << int(BusyPointer);
    }

    void theHourglassShowsDuringTheWalk()
    {
        QFETCH(int, before);
        QTemporaryDir tree;
        writeTree(slashed(tree));
        WindowFixture fixture;
        fixture.load();
        fixture.form->setMousePointer(before);
        fixture.dialogs.inputAnswer = QStringLiteral("*");
        fixture.dialogs.chosenFolder = tree.path();
        int pointerDuringTheWalk = -1;
        // Reads the pointer from inside the walk, when it should be busy.
        atFirstYield([&] { pointerDuringTheWalk = fixture.form->mousePointer(); });
        fixture.form->PushButton5_Click();
        QCOMPARE(pointerDuringTheWalk, int(BusyPointer));
        QCOMPARE(fixture.form->mousePointer(), before);
        // Eight entries, the same as the "*" row of addAllInFolder.
        QCOMPARE(fixture.form->entryCount(), 8);
    }

    // The walk yields; an add started there runs to its end first, and the first one then
    // finishes undisturbed.
    void anAddStartedDuringTheWalkRunsToItsEndFirst()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        // Each tree has one file inside a subfolder, and the second tree has one more at its top.
        writeFile(first.filePath(QStringLiteral("sub/first.html")), "x");
        writeFile(second.filePath(QStringLiteral("sub/second.html")), "x");
        writeFile(second.filePath(QStringLiteral("second.html")), "x");
        WindowFixture fixture;
        fixture.load();
        fixture.dialogs.inputAnswer = QStringLiteral("html");
        fixture.dialogs.chosenFolder = first.path();
        // The nested add starts from the first add's first yield, with the second folder chosen.
        atFirstYield([&] {
            fixture.dialogs.chosenFolder = second.path();
            fixture.form->PushButton5_Click();
        });
        fixture.form->PushButton5_Click();
        // The nested add is expected to finish first, its top-level file before its subfolder's,
        // and the first add's file to follow it.
        QCOMPARE(entriesBelow(fixture, QString()),
                 (QStringList{second.filePath("second.html"), second.filePath("sub/second.html"),
                              first.filePath("sub/first.html")}));
        QCOMPARE(fixture.form->mousePointer(), int(DefaultPointer));
        // The nested add stores its folder after the outer add stored its own, so the second
        // folder is the one kept.
        QCOMPARE(fixture.setting(QStringLiteral("LastFolder")), second.path());
    }

    void closingTheWindowStopsTheWalk()
    {
        QTemporaryDir tree;
        writeTree(slashed(tree));
        WindowFixture fixture;
        fixture.load();
        fixture.form->show();
        fixture.dialogs.inputAnswer = QStringLiteral("*");
        fixture.dialogs.chosenFolder = tree.path();
        // Closing from inside the first yield means the walk's next yield finds the window
        // closing.
        atFirstYield([&] { fixture.form->close(); });
        fixture.form->PushButton5_Click();
        QVERIFY(fixture.form->isClosing());
        // The walk is expected to stop with nothing added and to end without an error report.
        QCOMPARE(fixture.form->entryCount(), 0);
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    // Names that are not UTF-8 cannot stand in the list: the user hears once how many were left.
    // A file manager hands a dropped one over percent-encoded, or as its raw bytes.
    void namesThatAreNotUtf8AreCountedOncePerAdd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("count");
        // Expected count: two files with such names and one folder with such a name.
        QTest::newRow("add all in folder") << "add all" << 3;
        QTest::newRow("dropped folder") << "drop" << 3;
        // The dropped file is also found by the walk of the dropped folder, so it is counted
        // twice: once there and once as a dropped item.
        QTest::newRow("dropped file, percent-encoded") << "drop percent-encoded" << 4;
        QTest::newRow("dropped file, raw bytes") << "drop raw" << 4;
    }

    void namesThatAreNotUtf8AreCountedOncePerAdd()
    {
        QFETCH(QString, how);
        QFETCH(int, count);
        QTemporaryDir tree;
        const QByteArray root = QFile::encodeName(tree.path());
        const auto removeThem = qScopeGuard([&] { // QDir cannot see these names to remove them
            ::unlink(root + "/caf\xE9.html");
            ::unlink(root + "/sub/r\xE9sum\xE9.html");
            ::rmdir(root + "/bad\xFF");
        });
        // A valid name below, so the walk is expected to go on past the names it leaves out.
        writeFile(tree.filePath(QStringLiteral("sub/good.html")), "x");
        // Raw byte names are created through the C library, because a QString path cannot carry
        // them.
        for (const QByteArray& name : {root + "/caf\xE9.html", root + "/sub/r\xE9sum\xE9.html"}) {
            FILE* created = std::fopen(name.constData(), "w");
            QVERIFY(created);
            std::fclose(created);
        }
        QVERIFY(::mkdir(QByteArray(root + "/bad\xFF").constData(), 0755) == 0);

        DropFixture fixture;
        if (how == QLatin1String("add all")) {
            fixture.dialogs.inputAnswer = QStringLiteral("html");
            fixture.dialogs.chosenFolder = tree.path();
            fixture.form->PushButton5_Click();
        } else {
            // text/uri-list lines end in CR LF; the tree folder is always the first address.
            QByteArray uriList = QUrl::fromLocalFile(tree.path()).toEncoded() + "\r\n";
            // Here the byte comes as a percent escape inside the address.
            if (how == QLatin1String("drop percent-encoded"))
                uriList += "file://" + QUrl::toPercentEncoding(QFile::decodeName(root), "/") +
                           QByteArray("/caf%E9.html\r\n");
            else if (how == QLatin1String("drop raw"))
                uriList += "file://" + root + "/caf\xE9.html\r\n";
            QVERIFY(fixture.drop(new PlatformUriList(uriList)));
        }
        QCOMPARE(entriesBelow(fixture, slashed(tree)), QStringList{"sub/good.html"});
        QCOMPARE(fixture.dialogs.messages.size(), 1);
        // Exactly one message per add, carrying the whole count.
        QCOMPARE(fixture.dialogs.messages[0].text, leftOutMessage({count, 0, {}}));
        QCOMPARE(fixture.dialogs.messages[0].title, QStringLiteral("Orvello"));
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    // Folders that cannot be read are told in the same message as names that are not UTF-8, once
    // per add; the rest of the tree is added.
    void unreadableFoldersAreToldWithTheNames_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("add all in folder") << false;
        QTest::newRow("dropped folder") << true;
    }

    void unreadableFoldersAreToldWithTheNames()
    {
        QFETCH(bool, dropped);
        QTemporaryDir tree;
        const QByteArray root = QFile::encodeName(tree.path());
        // Restores the modes so that the temporary folder can be removed afterwards.
        const auto cleanUp = qScopeGuard([&] {
            ::unlink(root + "/caf\xE9.html");
            for (const char* folder : {"/locked", "/listOnly", "/sub/locked"})
                ::chmod(QByteArray(root + folder).constData(), 0755);
        });
        for (const char* name :
             {"sub/good.html", "locked/inner.html", "listOnly/other.html", "sub/locked/deep.html"})
            writeFile(tree.filePath(QString::fromLatin1(name)), "x");
        FILE* created = std::fopen(QByteArray(root + "/caf\xE9.html").constData(), "w");
        QVERIFY(created);
        std::fclose(created);
        // The tree must be open to nobody, or nothing below it could be reached.
        QVERIFY(::chmod(root.constData(), 0755) == 0); // nobody may reach the tree
        // Mode 0 shuts the folder completely; 0444 lets its names be listed but not entered, and
        // it too is expected to count as unreadable.
        for (const auto& [folder, mode] :
             {std::pair{"/locked", 0}, std::pair{"/sub/locked", 0}, std::pair{"/listOnly", 0444}})
            QVERIFY(::chmod(QByteArray(root + folder).constData(), mode_t(mode)) == 0);
        // The tree must be reachable by nobody, which fails when the temporary folder lies below a
        // parent that nobody may not search; the test is skipped then.
        const QString why = whyNobodyCannotReach(tree.path());
        if (!why.isEmpty())
            QSKIP(qPrintable(why));

        // As root, the whole window runs in a child process that has become nobody; results come
        // back as lines, with each message and the report count encoded as text.
        const QStringList answers = withoutRootsPower([&] {
            // Not shown, because painting cannot work in the forked child.
            DropFixture fixture(false);
            if (dropped) {
                if (!fixture.drop(filesData({tree.path()})))
                    return QStringList{QStringLiteral("drop refused")};
            } else {
                fixture.dialogs.inputAnswer = QStringLiteral("html");
                fixture.dialogs.chosenFolder = tree.path();
                fixture.form->PushButton5_Click();
            }
            QStringList lines = entriesBelow(fixture, slashed(tree));
            for (const FakeDialogs::Message& message : std::as_const(fixture.dialogs.messages))
                lines << QStringLiteral("message: ") + message.text;
            lines << QStringLiteral("reports: %1").arg(fixture.reporter.reports.size());
            return lines;
        });
        // Only the readable file is added, and a single message gives both the name count and the
        // folder count, separated by a carriage return.
        QCOMPARE(answers,
                 (QStringList{"sub/good.html",
                              "message: 1 file or folder was skipped because its name is not valid UTF-8.\r"
                              "3 folders could not be read: permission denied.",
                              "reports: 0"}));
    }

    // Every name that is valid UTF-8 is walked, whatever its characters; each folder's files come
    // as a file manager shows them, folders level by level.
    void foldersOfAnyNameComeAsAFileManagerShowsThem_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("add all in folder") << false;
        QTest::newRow("dropped folder") << true;
    }

    void foldersOfAnyNameComeAsAFileManagerShowsThem()
    {
        QFETCH(bool, dropped);
        QTemporaryDir tree;
        const QStringList shown{"page2.html",
                                "page10.html",
                                QString::fromUtf8("2020–2021/b.html"),
                                "why?/a.html",
                                QString::fromUtf8("Отчёты/page2.html"),
                                QString::fromUtf8("Отчёты/page10.html")};
        // Files are written in a scrambled order, so creation order cannot produce the expected
        // order.
        for (const int index : {5, 1, 3, 0, 4, 2})
            writeFile(tree.filePath(shown[index]), "x");
        DropFixture fixture;
        if (dropped) {
            QVERIFY(fixture.drop(filesData({tree.path()})));
        } else {
            fixture.dialogs.inputAnswer = QStringLiteral("html");
            fixture.dialogs.chosenFolder = tree.path();
            fixture.form->PushButton5_Click();
        }
        // The expected order puts page2 before page10, puts top-level files before any folder's
        // contents, and puts the folders in the order listed.
        QCOMPARE(entriesBelow(fixture, slashed(tree)), shown);
        QCOMPARE(fixture.dialogs.messages.size(), 0);
    }

    void droppedFilesAreAddedAsTheyAre()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("notes.txt")), "x");
        writeFile(folder.filePath(QStringLiteral("~draft.html")), "x");
        DropFixture fixture;
        // A file of another extension, a "~" name, a missing file and a duplicate are all expected
        // to be listed unchanged.
        const QStringList paths{folder.filePath("notes.txt"), folder.filePath("~draft.html"),
                                folder.filePath("gone.html"), folder.filePath("notes.txt")};
        QVERIFY(fixture.drop(filesData(paths)));
        QCOMPARE(entriesBelow(fixture, QString()), paths);
        // A drop is expected to leave the pointer as it was.
        QCOMPARE(fixture.form->mousePointer(), int(DefaultPointer)); // a drop shows no hourglass
    }

    void droppedFoldersAreWalked()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        writeTree(slashed(first));
        writeFile(second.filePath(QStringLiteral("x/only.txt")), "x");
        writeFile(second.filePath(QStringLiteral("loose.html")), "x");
        DropFixture fixture;
        // The first folder is dropped twice, and the second folder is given with a trailing slash.
        QVERIFY(fixture.drop(
            filesData({first.path(), second.filePath("loose.html"), second.path() + u'/', first.path()})));

        // Each folder of the drop is walked on its own: its files once per time it was dropped.
        const QStringList firstFiles{"page.html",           "Upper.HTML",   "notes.txt",     "noDot",
                                     ".folder/inside.html", "a/inner.html", "a/b/deep.html", "a/b/deep.htm"};
        QStringList entries = entriesBelow(fixture, QString());
        // Two walks of eight files each, plus loose.html dropped on its own and then the second
        // folder's two files.
        QCOMPARE(entries.size(), 2 * firstFiles.size() + 3);
        // Cuts off the root's length without checking that the prefix is really there.
        const auto below = [](const QStringList& list, const QString& root) {
            QStringList relative;
            for (const QString& entry : list)
                relative << entry.mid(root.size());
            return relative;
        };
        const QStringList firstDrop = entries.mid(0, firstFiles.size());
        QCOMPARE(sorted(below(firstDrop, slashed(first))), sorted(firstFiles));
        verifyFoldersBeforeSubfolders(below(firstDrop, slashed(first)));
        // The dropped file comes first; the second folder's own file then comes before its
        // subfolder's.
        QCOMPARE(entries.mid(firstFiles.size(), 3),
                 (QStringList{second.filePath("loose.html"), second.filePath("loose.html"),
                              second.filePath("x/only.txt")}));
        // The repeated drop of the first folder is expected to give the same entries in the same
        // order.
        QCOMPARE(entries.mid(firstFiles.size() + 3), firstDrop);
        QCOMPARE(fixture.reporter.reports.size(), 0);
        QCOMPARE(fixture.dialogs.messages.size(), 0);
    }

    void onlyLocalFilesAreAccepted_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        // Plain text that reads like a path is still not accepted as a file.
        QTest::newRow("text") << QStringList{} << QList<QUrl>{} << "/etc/hostname";
        QTest::newRow("a web address")
            << QStringList{} << QList<QUrl>{QUrl("https://example.org/a.html")} << "";
        // One address that is not local is expected to refuse the whole drop, including the local
        // file.
        QTest::newRow("a file and a web address")
            << QStringList{}
            << QList<QUrl>{QUrl::fromLocalFile("/etc/hostname"), QUrl("https://example.org/")} << "";
        QTest::newRow("an image") << QStringList{"image/png"} << QList<QUrl>{} << "";
    }

    void onlyLocalFilesAreAccepted()
    {
        QFETCH(QStringList, formats);
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        auto* data = new QMimeData;
        if (!urls.isEmpty())
            data->setUrls(urls);
        if (!text.isEmpty())
            data->setText(text);
        // Only the format matters here; the bytes merely need to be present.
        for (const QString& format : formats)
            data->setData(format, "\x89PNG");
        DropFixture fixture;
        // drop owns the data, and every step must refuse it.
        QVERIFY(!fixture.drop(data));
        QCOMPARE(fixture.form->entryCount(), 0);
    }

    void aDropThatCannotBeCopiedIsRefused()
    {
        DropFixture fixture;
        // Only a move is offered, and the list is expected to accept nothing but a copy.
        QVERIFY(!fixture.drop(filesData({QStringLiteral("/etc/hostname")}), Qt::MoveAction));
        QCOMPARE(fixture.form->entryCount(), 0);
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test, with its _data
// rows.
QTEST_MAIN(AddFilesTest)
#include "tst_addfiles.moc"
