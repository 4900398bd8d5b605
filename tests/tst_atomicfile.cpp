#include "atomicfile.h"
#include "runtimeerror.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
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
    OtherOwner,
    WritableFileInReadOnlyFolder,
    ReadOnlyFile,
    FullDisk,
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

} // namespace

Q_DECLARE_METATYPE(Layout)
Q_DECLARE_METATYPE(Outcome)

class AtomicFileTest : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::newRow("other owner") << Layout::OtherOwner << Outcome::Replaced << QString();
        QTest::newRow("writable file in a read-only folder")
            << Layout::WritableFileInReadOnlyFolder << Outcome::WrittenInPlace << QString();
        QTest::newRow("read-only file")
            << Layout::ReadOnlyFile << Outcome::Refused << QStringLiteral("Permission denied");
        QTest::newRow("full disk") << Layout::FullDisk << Outcome::Refused << QStringLiteral("Disk full");
    }

    void writesLikeAPlainOverwrite()
    {
        QFETCH(Layout, layout);
        QFETCH(Outcome, outcome);
        QFETCH(QString, error);
        const bool root = ::geteuid() == 0;
        if ((layout == Layout::OtherOwner || layout == Layout::FullDisk) && !root)
            QSKIP("giving a file away and mounting a file system need root");
        // Root may write anything: the permission cases run as "nobody".
        const bool asNobody =
            layout == Layout::WritableFileInReadOnlyFolder || layout == Layout::ReadOnlyFile;

        QTemporaryDir folder;
        const QDir dir(folder.path());
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        if (asNobody && root) {
            const QString why = test::whyNobodyCannotReach(folder.path());
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }
        for (const char* subfolder : {"out", "target", "links/deeper"})
            QVERIFY(dir.mkpath(QString::fromLatin1(subfolder)));
        std::unique_ptr<test::SmallFileSystem> small;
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

        QCOMPARE(answer.value(0), error);
        const QByteArray expectedText = outcome == Outcome::Refused ? OldText : text;
        QCOMPARE(test::readAll(holder), expectedText);
        QCOMPARE(test::readAll(written), expectedText);
        QCOMPARE(entriesUnder(folder.path()), expectedEntries);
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
};

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "tst_atomicfile.moc"
