#include "atomicfile.h"
#include "runtimeerror.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvello;

namespace {

// What is at the output name before the write.
enum class Layout
{
    PlainFile,
    AbsoluteLink,
    RelativeLinkChain, // through a link in another folder, whose text is relative to that folder
    DanglingLink,
    HardLink,
    WriteOnlyHardLink, // a file the user may write but not read: its old text cannot be kept
    OtherOwner,
    WritableFileInReadOnlyFolder,
    ReadOnlyFile,
    FullDisk,
    NamedPipe, // with a reader that never reads
    Socket,
    KeptCopy, // the old text of an interrupted rewrite beside it
};

// What the write does to the file that ends up holding the text.
enum class Outcome
{
    Replaced,       // a new file renamed into place: owner, group and mode as before
    WrittenInPlace, // the same file, truncated and written
    Created,        // no file was there
    Refused,        // an error, and the old file as it was
};

const QByteArray OldText = "old\r\n";

// Every entry under `folder`: a link by its text, anything else by its kind. Temporary files
// left behind, or links replaced by files, show up here.
QMap<QString, QString> entriesUnder(const QString& folder)
{
    QMap<QString, QString> entries;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry = walk.nextFileInfo();
        char linkText[4096];
        const ssize_t length =
            ::readlink(QFile::encodeName(entry.filePath()).constData(), linkText, sizeof linkText);
        entries.insert(QDir(folder).relativeFilePath(entry.filePath()),
                       length >= 0     ? QStringLiteral("-> ") + QString::fromUtf8(linkText, length)
                       : entry.isDir() ? QStringLiteral("folder")
                                       : QStringLiteral("file"));
    }
    return entries;
}

void createLink(const QByteArray& linkText, const QString& path)
{
    QCOMPARE(::symlink(linkText.constData(), QFile::encodeName(path).constData()), 0);
}

// Sets `mode` on `path`, which becomes nobody's when the test runs as root (nobody writes then).
void giveToNobody(const QString& path, mode_t mode)
{
    if (::geteuid() == 0)
        QCOMPARE(::lchown(QFile::encodeName(path).constData(), test::Nobody, test::Nobody), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Lets others search `folder`; why "nobody" still cannot reach it when `asNobody` (a message to
// skip with), or an empty string.
QString openToOthers(const QString& folder, bool asNobody)
{
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther))
        return QStringLiteral("cannot open %1 to others").arg(folder);
    return asNobody ? test::whyNobodyCannotReach(folder) : QString();
}

// Writes `text` through an AtomicFile; the error's description, or an empty string.
QString writeAtomically(const QString& path, const QByteArray& text)
{
    try {
        AtomicFile file(path);
        file.write(test::view(text));
        file.commit();
        return {};
    } catch (const RuntimeError& error) {
        return error.description();
    }
}

// A file rewritten in place: what keeps it from being replaced by a rename.
enum class InPlace
{
    HardLink,
    OtherOwner,     // root's file that "nobody" may write, in nobody's folder
    ReadOnlyFolder, // a file the user may write in a folder the user may not
};

// Where the process writing a file in place is killed.
enum class KillPoint
{
    WritingNewText, // once the first part of the new text is written
    OldTextKept,    // once the old text's copy has its name
    Rewriting,      // once the first part of the new text is written over the old
    Rewritten,      // as the copy is about to be removed
};

// The step of a write in place that a full disk stops.
enum class FullAt
{
    NewText, // the new text does not fit
    OldCopy, // the new text fits, the old text's copy does not
    Rewrite, // both fit, the file grown to the new text does not
};

// Whether the file descriptor `fd` of process `pid` is open on the file `file` describes.
bool refersTo(pid_t pid, std::uint64_t fd, const struct stat& file)
{
    struct stat open = {};
    const QByteArray entry = "/proc/" + QByteArray::number(pid) + "/fd/" + QByteArray::number(fd);
    return ::stat(entry.constData(), &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino;
}

// Runs `write` in a child process - as "nobody" with `asNobody` when the test runs as root - that
// this process steps through its system calls, and kills it with SIGKILL at `point`. `target` is
// the file rewritten in place, `copy` where its old text is kept. An empty string, or why the
// point was not reached.
QString killWhileWriting(const std::function<void()>& write, bool asNobody, KillPoint point,
                         const QByteArray& target, const QByteArray& copy)
{
    struct stat targetFile = {};
    if (::stat(target.constData(), &targetFile) != 0)
        return QStringLiteral("no file to rewrite");
    const pid_t child = ::fork();
    if (child == 0) {
        if (asNobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(test::Nobody) != 0 || ::setuid(test::Nobody) != 0))
            ::_exit(2);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(3);
        ::raise(SIGSTOP);
        try {
            write();
        } catch (const RuntimeError&) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return QStringLiteral("the writing process could not be traced (%1)").arg(WEXITSTATUS(status));
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    std::uint64_t call = 0;
    std::uint64_t firstArgument = 0;
    bool targetWritten = false;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, signal);
        if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
            return QStringLiteral("the write ended before the point to kill it (status %1)").arg(status);
        signal = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
        if (signal != 0)
            continue;
        __ptrace_syscall_info info = {};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0)
            return QStringLiteral("no system call information");
        const bool entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
        if (entry) {
            call = info.entry.nr;
            firstArgument = info.entry.args[0];
        }
        const bool intoTarget = !entry && call == SYS_pwrite64 && refersTo(child, firstArgument, targetFile);
        targetWritten = targetWritten || intoTarget;
        struct stat kept = {};
        bool now = false;
        switch (point) {
        case KillPoint::WritingNewText:
            now = !entry && call == SYS_write;
            break;
        case KillPoint::OldTextKept:
            now = !entry && ::lstat(copy.constData(), &kept) == 0;
            break;
        case KillPoint::Rewriting:
            now = intoTarget;
            break;
        case KillPoint::Rewritten:
            now = entry && targetWritten && (call == SYS_unlink || call == SYS_unlinkat);
            break;
        }
        if (now) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return {};
        }
    }
}

} // namespace

Q_DECLARE_METATYPE(Layout)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(InPlace)
Q_DECLARE_METATYPE(KillPoint)
Q_DECLARE_METATYPE(FullAt)

class AtomicFileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Old texts kept for files in folders the user may not write go to the user's state
        // folder: here one that "nobody" may write too.
        QVERIFY(m_state.isValid());
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(m_state.path()).constData(), test::Nobody, test::Nobody), 0);
        QVERIFY(QFile::setPermissions(m_state.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }

    // Writing gives what a plain overwrite gives, through a rename wherever the rename keeps all of it.
    void writesLikeAPlainOverwrite_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("error");

        QTest::newRow("plain file") << Layout::PlainFile << Outcome::Replaced << QString();
        QTest::newRow("symlink") << Layout::AbsoluteLink << Outcome::Replaced << QString();
        QTest::newRow("relative symlink chain")
            << Layout::RelativeLinkChain << Outcome::Replaced << QString();
        QTest::newRow("dangling symlink") << Layout::DanglingLink << Outcome::Created << QString();
        QTest::newRow("hard link") << Layout::HardLink << Outcome::WrittenInPlace << QString();
        QTest::newRow("hard link to a file that may not be read")
            << Layout::WriteOnlyHardLink << Outcome::WrittenInPlace << QString();
        QTest::newRow("other owner") << Layout::OtherOwner << Outcome::Replaced << QString();
        QTest::newRow("writable file in a read-only folder")
            << Layout::WritableFileInReadOnlyFolder << Outcome::WrittenInPlace << QString();
        QTest::newRow("read-only file")
            << Layout::ReadOnlyFile << Outcome::Refused << QStringLiteral("Permission denied");
        QTest::newRow("full disk") << Layout::FullDisk << Outcome::Refused << QStringLiteral("Disk full");
        QTest::newRow("named pipe nobody reads")
            << Layout::NamedPipe << Outcome::Refused
            << QStringLiteral("%1 is a named pipe: nothing is written to it");
        QTest::newRow("socket") << Layout::Socket << Outcome::Refused
                                << QStringLiteral("%1 is a socket: nothing is written to it");
        QTest::newRow("old text kept from an interrupted rewrite")
            << Layout::KeptCopy << Outcome::Refused
            << QStringLiteral(
                   "%1 was being rewritten when a run was stopped, and its earlier text is kept in "
                   "%1.orvello-old. Nothing is written to it until that copy is gone");
    }

    void writesLikeAPlainOverwrite()
    {
        QFETCH(Layout, layout);
        QFETCH(Outcome, outcome);
        QFETCH(QString, error);
        const bool root = ::geteuid() == 0;
        if ((layout == Layout::OtherOwner || layout == Layout::FullDisk ||
             layout == Layout::WriteOnlyHardLink) &&
            !root)
            QSKIP("giving a file away, mounting a file system and reading back what its owner may not read "
                  "need "
                  "root");
        // Root may write anything: the permission cases run as "nobody".
        const bool asNobody = layout == Layout::WritableFileInReadOnlyFolder ||
                              layout == Layout::ReadOnlyFile || layout == Layout::WriteOnlyHardLink;

        QTemporaryDir folder;
        const QDir dir(folder.path());
        if (const QString why = openToOthers(folder.path(), asNobody && root); !why.isEmpty())
            QSKIP(qPrintable(why));
        for (const char* subfolder : {"out", "target", "links/deeper"})
            QVERIFY(dir.mkpath(QString::fromLatin1(subfolder)));
        std::unique_ptr<test::SmallFileSystem> small;
        FileDescriptor reader;
        const QString written = dir.filePath(QStringLiteral("out/rep_1.csv"));
        QString holder = written; // the file that holds the text afterwards
        QByteArray text = "new\r\n";
        switch (layout) {
        case Layout::PlainFile:
            test::writeFile(written, OldText);
            QVERIFY(QFile::setPermissions(written, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
            break;
        case Layout::AbsoluteLink:
        case Layout::RelativeLinkChain:
        case Layout::DanglingLink:
        case Layout::HardLink:
            holder = dir.filePath(QStringLiteral("target/real.csv"));
            if (layout != Layout::DanglingLink) {
                test::writeFile(holder, OldText);
                QVERIFY(
                    QFile::setPermissions(holder, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
            }
            if (layout == Layout::AbsoluteLink)
                createLink(QFile::encodeName(holder), written);
            else if (layout == Layout::RelativeLinkChain) {
                createLink("../../target/real.csv", dir.filePath(QStringLiteral("links/deeper/step.csv")));
                createLink("../links/deeper/step.csv", written);
            } else if (layout == Layout::DanglingLink)
                createLink("../target/real.csv", written);
            else
                QCOMPARE(
                    ::link(QFile::encodeName(holder).constData(), QFile::encodeName(written).constData()), 0);
            break;
        case Layout::WriteOnlyHardLink:
            test::writeFile(written, OldText);
            QCOMPARE(::link(QFile::encodeName(written).constData(),
                            QFile::encodeName(dir.filePath(QStringLiteral("out/b.csv"))).constData()),
                     0);
            giveToNobody(written, 0200);
            giveToNobody(dir.filePath(QStringLiteral("out")), 0755);
            break;
        case Layout::OtherOwner:
            test::writeFile(written, OldText);
            giveToNobody(written, 0640);
            break;
        case Layout::WritableFileInReadOnlyFolder:
            test::writeFile(written, OldText);
            giveToNobody(written, 0644);
            giveToNobody(dir.filePath(QStringLiteral("out")), 0555);
            break;
        case Layout::ReadOnlyFile:
            test::writeFile(written, OldText);
            giveToNobody(written, 0444);
            giveToNobody(dir.filePath(QStringLiteral("out")), 0755);
            break;
        case Layout::NamedPipe:
            QCOMPARE(::mkfifo(QFile::encodeName(written).constData(), 0644), 0);
            // A reader that never reads: a writer that waited for it would wait for ever.
            reader.reset(::open(QFile::encodeName(written).constData(), O_RDONLY | O_NONBLOCK));
            QVERIFY(reader.isOpen());
            text = QByteArray(1 << 20, 'x');
            break;
        case Layout::Socket: {
            reader.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(written);
            QVERIFY(name.size() < qsizetype(sizeof address.sun_path));
            std::copy(name.begin(), name.end(), address.sun_path);
            QCOMPARE(::bind(reader.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            break;
        }
        case Layout::KeptCopy:
            test::writeFile(written, OldText);
            test::writeFile(written + QStringLiteral(".orvello-old"), "older\r\n");
            break;
        case Layout::FullDisk:
            small = std::make_unique<test::SmallFileSystem>(dir.filePath(QStringLiteral("out")));
            if (!small->failure().isEmpty())
                QSKIP(qPrintable(small->failure()));
            test::writeFile(written, OldText);
            QVERIFY(QFile::setPermissions(written, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
            text = QByteArray(128 * 1024, 'x'); // twice the disk
            break;
        }
        const QByteArray nativeHolder = QFile::encodeName(holder);
        struct stat before = {};
        QCOMPARE(::stat(nativeHolder.constData(), &before) == 0, outcome != Outcome::Created);
        QMap<QString, QString> expectedEntries = entriesUnder(folder.path());
        if (outcome == Outcome::Created)
            expectedEntries.insert(QStringLiteral("target/real.csv"), QStringLiteral("file"));

        const QStringList answer =
            asNobody ? test::withoutRootsPower([&] { return QStringList{writeAtomically(written, text)}; })
                     : QStringList{writeAtomically(written, text)};
        QFile::setPermissions(dir.filePath(QStringLiteral("out")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        if (error.isEmpty())
            QCOMPARE(answer.value(0), error);
        else if (error.contains(QLatin1String("%1")))
            QCOMPARE(answer.value(0).left(error.arg(written).size()), error.arg(written));
        else
            QCOMPARE(answer.value(0), error);
        QCOMPARE(entriesUnder(folder.path()), expectedEntries);
        if (layout == Layout::NamedPipe || layout == Layout::Socket) {
            char byte = 0;
            QCOMPARE(::read(reader.get(), &byte, 1) > 0, false); // nothing went into it
            return;
        }
        const QByteArray expectedText = outcome == Outcome::Refused ? OldText : text;
        QCOMPARE(test::readAll(holder), expectedText);
        QCOMPARE(test::readAll(written), expectedText);
        if (layout == Layout::KeptCopy)
            QCOMPARE(test::readAll(written + QStringLiteral(".orvello-old")), QByteArray("older\r\n"));
        struct stat after = {};
        QCOMPARE(::stat(nativeHolder.constData(), &after), 0);
        if (outcome == Outcome::Created) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            QCOMPARE(after.st_uid, ::geteuid());
            QCOMPARE(after.st_gid, ::getegid());
            QCOMPARE(after.st_mode & 07777, mode_t(0666) & ~mask);
            return;
        }
        if (outcome == Outcome::Replaced)
            QVERIFY2(after.st_ino != before.st_ino, "not replaced atomically");
        else
            QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, before.st_nlink);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
    }

    // A process killed at any moment of a write in place leaves the old file, the whole new one,
    // or the old text in its kept copy; while that copy is there the file is not written again.
    void keepsTheOldTextWhenKilled_data()
    {
        QTest::addColumn<InPlace>("layout");
        QTest::addColumn<KillPoint>("point");

        const std::pair<const char*, InPlace> layouts[] = {{"hard link", InPlace::HardLink},
                                                           {"other owner", InPlace::OtherOwner},
                                                           {"read-only folder", InPlace::ReadOnlyFolder}};
        const std::pair<const char*, KillPoint> points[] = {
            {"writing the new text", KillPoint::WritingNewText},
            {"old text kept", KillPoint::OldTextKept},
            {"rewriting", KillPoint::Rewriting},
            {"rewritten", KillPoint::Rewritten}};
        for (const auto& [layoutName, layout] : layouts)
            for (const auto& [pointName, point] : points)
                QTest::addRow("%s, killed %s", layoutName, pointName) << layout << point;
    }

    void keepsTheOldTextWhenKilled()
    {
        QFETCH(InPlace, layout);
        QFETCH(KillPoint, point);
        const bool root = ::geteuid() == 0;
        if (layout == InPlace::OtherOwner && !root)
            QSKIP("a file of another owner needs root to make");
        const bool asNobody = root && layout != InPlace::HardLink;

        QTemporaryDir folder;
        const QDir dir(folder.path());
        if (const QString why = openToOthers(folder.path(), asNobody); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(dir.mkdir(QStringLiteral("out")));
        const QString written = dir.filePath(QStringLiteral("out/rep_1.csv"));
        const QByteArray nativePath = QFile::encodeName(written);
        const QByteArray oldText = OldText.repeated(1000);
        test::writeFile(written, oldText);
        switch (layout) {
        case InPlace::HardLink:
            QCOMPARE(
                ::link(nativePath.constData(), QFile::encodeName(dir.filePath(QStringLiteral("out/b.csv")))),
                0);
            break;
        case InPlace::OtherOwner:
            QCOMPARE(::chmod(nativePath.constData(), 0666), 0);
            giveToNobody(dir.filePath(QStringLiteral("out")), 0755);
            break;
        case InPlace::ReadOnlyFolder:
            giveToNobody(written, 0644);
            giveToNobody(dir.filePath(QStringLiteral("out")), 0555);
            break;
        }
        struct stat before = {};
        QCOMPARE(::stat(nativePath.constData(), &before), 0);
        const QByteArray copy =
            AtomicFile::keptCopyPath(nativePath, layout != InPlace::ReadOnlyFolder, before);
        const QMap<QString, QString> entriesBefore = entriesUnder(folder.path());
        // Larger than the pieces it is copied in, so that a rewrite can be caught halfway.
        const QByteArray newText = QByteArray(3 << 20, 'n');

        const QString why = killWhileWriting(
            [&] {
                AtomicFile file(written);
                file.write(test::view(newText).substr(0, newText.size() / 2));
                file.write(test::view(newText).substr(newText.size() / 2));
                file.commit();
            },
            asNobody, point, nativePath, copy);
        const auto cleanUp = qScopeGuard([&] {
            ::unlink(copy.constData());
            QFile::setPermissions(dir.filePath(QStringLiteral("out")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (why.contains(QLatin1String("could not be traced")))
            QSKIP(qPrintable(why));
        QVERIFY2(why.isEmpty(), qPrintable(why));

        const QByteArray after = test::readAll(written);
        const QByteArray kept = test::readAll(QFile::decodeName(copy));
        switch (point) {
        case KillPoint::WritingNewText:
            QCOMPARE(after, oldText);
            QVERIFY(kept.isNull());
            break;
        case KillPoint::OldTextKept:
            QCOMPARE(after, oldText);
            QCOMPARE(kept, oldText);
            break;
        case KillPoint::Rewriting:
            QCOMPARE(kept, oldText);
            break;
        case KillPoint::Rewritten:
            QCOMPARE(after, newText);
            QCOMPARE(kept, oldText);
            break;
        }
        // Nothing else is left; the copy beside the file is the only new entry.
        QMap<QString, QString> expectedEntries = entriesBefore;
        if (!kept.isNull() && layout != InPlace::ReadOnlyFolder)
            expectedEntries.insert(QStringLiteral("out/rep_1.csv.orvello-old"), QStringLiteral("file"));
        QCOMPARE(entriesUnder(folder.path()), expectedEntries);
        struct stat now = {};
        QCOMPARE(::stat(nativePath.constData(), &now), 0);
        QCOMPARE(now.st_ino, before.st_ino);
        QCOMPARE(now.st_nlink, before.st_nlink);

        // The next write reports the copy and writes nothing while it is there; once the user
        // deleted it, the file is written again.
        const auto writeAsTheUser = [&](const QByteArray& text) {
            return asNobody ? test::withoutRootsPower([&] {
                                  return QStringList{writeAtomically(written, text)};
                              }).value(0)
                            : writeAtomically(written, text);
        };
        const QString next = writeAsTheUser("next\r\n");
        if (kept.isNull()) {
            QCOMPARE(next, QString());
            QCOMPARE(test::readAll(written), QByteArray("next\r\n"));
            return;
        }
        QVERIFY2(next.contains(QLatin1String("was being rewritten")) &&
                     next.contains(QFile::decodeName(copy)),
                 qPrintable(next));
        QCOMPARE(test::readAll(written), after);
        QCOMPARE(test::readAll(QFile::decodeName(copy)), oldText);
        QCOMPARE(::unlink(copy.constData()), 0);
        QCOMPARE(writeAsTheUser("next\r\n"), QString());
        QCOMPARE(test::readAll(written), QByteArray("next\r\n"));
        QVERIFY(test::readAll(QFile::decodeName(copy)).isNull());
    }

    // A disk that fills up at any step of a write in place leaves the old file as it was and
    // nothing else.
    void fullDiskAtEachStep_data()
    {
        QTest::addColumn<FullAt>("step");
        QTest::addColumn<bool>("asNobody");

        for (const bool asNobody : {false, true}) {
            const char* user = asNobody ? "nobody" : "root";
            QTest::addRow("%s, new text", user) << FullAt::NewText << asNobody;
            QTest::addRow("%s, old text's copy", user) << FullAt::OldCopy << asNobody;
            QTest::addRow("%s, rewrite", user) << FullAt::Rewrite << asNobody;
        }
    }

    void fullDiskAtEachStep()
    {
        QFETCH(FullAt, step);
        QFETCH(bool, asNobody);
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        QTemporaryDir folder;
        const QDir dir(folder.path());
        if (const QString why = openToOthers(folder.path(), asNobody); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(dir.mkdir(QStringLiteral("out")));
        test::SmallFileSystem small(dir.filePath(QStringLiteral("out"))); // 64 KiB
        if (!small.failure().isEmpty())
            QSKIP(qPrintable(small.failure()));
        // Sizes in KiB: the new text, the old text and its copy, and the file grown to the new text.
        const int newKiB = step == FullAt::NewText ? 80 : step == FullAt::OldCopy ? 12 : 32;
        const int oldKiB = step == FullAt::NewText ? 4 : step == FullAt::OldCopy ? 28 : 4;
        const QByteArray oldText = QByteArray(oldKiB * 1024, 'o');
        const QString written = dir.filePath(QStringLiteral("out/rep_1.csv"));
        test::writeFile(written, oldText);
        QCOMPARE(::link(QFile::encodeName(written).constData(),
                        QFile::encodeName(dir.filePath(QStringLiteral("out/b.csv"))).constData()),
                 0);
        if (asNobody)
            test::giveToNobody(dir.filePath(QStringLiteral("out")));
        const QMap<QString, QString> entriesBefore = entriesUnder(folder.path());

        const QByteArray text = QByteArray(newKiB * 1024, 'n');
        const QString answer = asNobody ? test::withoutRootsPower([&] {
                                              return QStringList{writeAtomically(written, text)};
                                          }).value(0)
                                        : writeAtomically(written, text);

        QCOMPARE(answer, QStringLiteral("Disk full"));
        QCOMPARE(test::readAll(written), oldText);
        QCOMPARE(test::readAll(dir.filePath(QStringLiteral("out/b.csv"))), oldText);
        QCOMPARE(entriesUnder(folder.path()), entriesBefore);
    }

private:
    QTemporaryDir m_state;
};

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "tst_atomicfile.moc"
