#include "atomicfile.h"

#include "runtimeerror.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <vector>

namespace orvello {

namespace {

// Since Linux 6.10 anyone may name an unnamed file they opened (linkat with AT_EMPTY_PATH);
// before, that took a capability, and the file's /proc entry serves instead.
std::atomic<bool> emptyPathLinks{true};

// As many links in a row as the kernel follows before it gives up with ELOOP.
constexpr int MaxLinksFollowed = 40;

bool canNameUnnamedFiles()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// linkat(2) for an unnamed file; errno as it sets it.
bool linkUnnamed(int fd, const char* path)
{
    if (emptyPathLinks.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT && errno != EPERM)
            return false;
        // ENOENT also means a missing folder: only a second try through /proc tells.
    }
    const QByteArray procEntry = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, procEntry.constData(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0)
        return false;
    emptyPathLinks.store(false, std::memory_order_relaxed);
    return true;
}

// The folder part of a path, with its final slash; empty for a name in the current folder.
QByteArray folderOf(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

// Hidden and short, whatever the length of the final name.
QByteArray temporaryPathIn(const QByteArray& folder)
{
    return folder + ".orvello-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// What keeps the new file from being made in a folder that the user may not write, though an
// overwrite of the file in it may work.
bool folderRefusesNewFiles(int errnum)
{
    return errnum == EACCES || errnum == EPERM || errnum == EROFS;
}

// A new file in `folder` (empty: the current one), open for reading and writing: unnamed where
// the file system allows, else under a hidden temporary name, which `namedPath` receives. -1 with
// errno set on failure.
int openUnnamed(const QByteArray& folder, mode_t mode, QByteArray& namedPath)
{
    namedPath.clear();
    if (canNameUnnamedFiles()) {
        // Cheaper than a temporary name and a rename, and nothing is left if the process dies.
        const int fd =
            ::open(folder.isEmpty() ? "." : folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        // Only these say that the file system has no unnamed files (NFS, old kernels).
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
    }
    for (int attempt = 0;; ++attempt) {
        namedPath = temporaryPathIn(folder);
        const int fd = ::open(namedPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST || attempt == 100) {
            const int openErrno = errno;
            namedPath.clear();
            errno = openErrno;
            return -1;
        }
    }
}

// Copies the first `size` bytes of one file over the start of another; errno on failure, else 0.
int copyContent(int from, int to, off_t size)
{
    constexpr off_t Piece = off_t(1) << 20;
    std::vector<char> buffer(static_cast<std::size_t>(std::min(size, Piece)));
    for (off_t at = 0; at < size;) {
        const ssize_t got =
            ::pread(from, buffer.data(), static_cast<std::size_t>(std::min(Piece, size - at)), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0 ? EIO : errno; // shorter than it was
        for (ssize_t put = 0; put < got;) {
            const ssize_t written =
                ::pwrite(to, buffer.data() + put, static_cast<std::size_t>(got - put), at + put);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written == 0 ? ENOSPC : errno;
            put += written;
        }
        at += got;
    }
    return 0;
}

// The user's own folder for what outlives a run: $XDG_STATE_HOME/orvello, else
// ~/.local/state/orvello; with its final slash, empty when there is no home.
QByteArray stateFolder()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    if (state.startsWith('/')) // a relative one is to be ignored
        return state + "/orvello/";
    const QByteArray home = qgetenv("HOME");
    return home.startsWith('/') ? home + "/.local/state/orvello/" : QByteArray();
}

// What a file that is not a regular file is, for the message that refuses it.
QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

// The refusal of an output that is no regular file: a pipe nobody reads would block the writer.
RuntimeError notARegularFile(const QString& path, mode_t mode)
{
    return {PathFileAccessError,
            QStringLiteral("%1 is %2: nothing is written to it").arg(path, kindOf(mode))};
}

} // namespace

AtomicFile::AtomicFile(const QString& path) : m_path(path), m_targetPath(QFile::encodeName(path))
{
    struct stat existing = {};
    const bool exists = findTarget(existing);
    m_folder = folderOf(m_targetPath);
    refuseWhileCopyKept(keptCopyPath(m_targetPath, true, existing));
    if (!exists) {
        // Whatever kept the path from being looked at is the new file's failure too.
        if (const int openErrno = openTemporary(m_folder))
            throw RuntimeError::fromErrno(openErrno, path);
        return;
    }
    if (S_ISDIR(existing.st_mode))
        fail(EISDIR);
    if (!S_ISREG(existing.st_mode))
        throw notARegularFile(path, existing.st_mode);
    if (::faccessat(AT_FDCWD, m_targetPath.constData(), W_OK, AT_EACCESS) != 0)
        fail(errno);
    m_way = Way::Replace;
    const int openErrno = openTemporary(m_folder);
    const bool folderWritable = !folderRefusesNewFiles(openErrno);
    if (folderWritable && openErrno != 0)
        fail(openErrno);
    if (!folderWritable || existing.st_nlink > 1 || !takeOwnerAndMode(existing))
        openInPlace(folderWritable);
}

AtomicFile::~AtomicFile()
{
    discard();
}

QByteArray AtomicFile::keptCopyPath(const QByteArray& target, bool besideTarget, const struct stat& info)
{
    if (besideTarget)
        return target + ".orvello-old";
    // The device and inode tell apart files of one name in different folders; a rewrite in place
    // keeps both.
    return stateFolder() + target.mid(target.lastIndexOf('/') + 1) + '.' + QByteArray::number(info.st_dev) +
           '-' + QByteArray::number(info.st_ino) + ".orvello-old";
}

// Follows symbolic links from the path to the file a plain open would write, a link's text read
// from the link's folder; false when nothing is there (the file is to be made, also at the end
// of a dangling link). A new file costs one lstat.
bool AtomicFile::findTarget(struct stat& target)
{
    for (int followed = 0;; ++followed) {
        if (::lstat(m_targetPath.constData(), &target) != 0)
            return false;
        if (!S_ISLNK(target.st_mode))
            return true;
        if (followed == MaxLinksFollowed)
            fail(ELOOP);
        char linkText[PATH_MAX];
        const ssize_t length = ::readlink(m_targetPath.constData(), linkText, sizeof linkText);
        if (length < 0)
            fail(errno);
        const QByteArray next(linkText, length);
        m_targetPath = next.startsWith('/') ? next : folderOf(m_targetPath) + next;
    }
}

// Opens the file for the new text in `folder`; errno on failure, else 0.
int AtomicFile::openTemporary(const QByteArray& folder)
{
    m_file.reset(openUnnamed(folder, 0666, m_temporaryPath));
    return m_file.isOpen() ? 0 : errno;
}

// Gives the file to be renamed over the existing one its owner, group and mode; false when it
// cannot have them.
bool AtomicFile::takeOwnerAndMode(const struct stat& existing)
{
    struct stat made = {};
    if (::fstat(m_file.get(), &made) != 0)
        fail(errno);
    // Root may give the file away, others only to one of their groups.
    if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
        ::fchown(m_file.get(), existing.st_uid, existing.st_gid) != 0)
        return false;
    // After the owner: a change of owner drops the set-user-ID bit.
    return ::fchmod(m_file.get(), existing.st_mode & 07777) == 0;
}

// Opens the file to be rewritten, and the new text's file where the folder refuses it.
void AtomicFile::openInPlace(bool folderWritable)
{
    m_way = Way::InPlace;
    // Not blocking: a file swapped for a pipe meanwhile is refused below, not waited on.
    m_target.reset(::open(m_targetPath.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    m_targetReadable = m_target.isOpen();
    if (!m_targetReadable && errno == EACCES)
        m_target.reset(::open(m_targetPath.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat opened = {};
    if (!m_target.isOpen() || ::fstat(m_target.get(), &opened) != 0)
        fail(errno);
    if (!S_ISREG(opened.st_mode)) {
        discard();
        throw notARegularFile(m_path, opened.st_mode);
    }
    m_copyPath = keptCopyPath(m_targetPath, folderWritable, opened);
    if (folderWritable)
        return;
    const QByteArray copyFolder = folderOf(m_copyPath);
    if (m_targetReadable && (copyFolder.isEmpty() || !QDir().mkpath(QFile::decodeName(copyFolder)))) {
        discard();
        throw RuntimeError(
            PermissionDenied,
            QStringLiteral("%1 lies in a folder that may not be written, and there is no folder "
                           "of the user's own to keep its old text in while it is rewritten (%2)")
                .arg(m_path, QFile::decodeName(copyFolder)));
    }
    refuseWhileCopyKept(m_copyPath);
    if (const int openErrno = openTemporary(QFile::encodeName(QDir::tempPath()) + '/'))
        fail(openErrno);
}

// The old text of a rewrite that was interrupted is not overwritten: the user decides which to keep.
void AtomicFile::refuseWhileCopyKept(const QByteArray& copyPath)
{
    struct stat copy = {};
    if (::lstat(copyPath.constData(), &copy) != 0)
        return;
    discard();
    throw RuntimeError(
        PathFileAccessError,
        QStringLiteral("%1 was being rewritten when a run was stopped, and its earlier text is "
                       "kept in %2. Nothing is written to it until that copy is gone: compare "
                       "the two, keep what you want and delete %2.")
            .arg(m_path, QFile::decodeName(copyPath)));
}

// Copies the old text aside under its kept name, which appears only once the copy is whole.
void AtomicFile::keepOldText()
{
    if (!m_targetReadable)
        return; // nothing to copy it with; the new text is whole at least
    struct stat old = {};
    if (::fstat(m_target.get(), &old) != 0)
        fail(errno);
    m_oldSize = old.st_size; // as it is now, should another program have changed it meanwhile
    QByteArray namedCopy;
    m_copy.reset(openUnnamed(folderOf(m_copyPath), 0600, namedCopy));
    if (!m_copy.isOpen())
        fail(errno);
    const auto dropNamedCopy = qScopeGuard([&] {
        if (!namedCopy.isEmpty())
            ::unlink(namedCopy.constData());
    });
    if (const int copyErrno = copyContent(m_target.get(), m_copy.get(), m_oldSize))
        fail(copyErrno);
    const bool named = namedCopy.isEmpty() ? linkUnnamed(m_copy.get(), m_copyPath.constData())
                                           : ::link(namedCopy.constData(), m_copyPath.constData()) == 0;
    if (!named) {
        const int linkErrno = errno;
        if (linkErrno == EEXIST)
            refuseWhileCopyKept(m_copyPath); // made by another run meanwhile
        fail(linkErrno);
    }
    m_copyNamed = true;
}

// Writes the new text over the old; on failure puts the old text back from its copy.
void AtomicFile::rewriteInPlace()
{
    struct stat newText = {};
    int rewriteErrno = ::fstat(m_file.get(), &newText) == 0 ? 0 : errno;
    if (rewriteErrno == 0)
        rewriteErrno = copyContent(m_file.get(), m_target.get(), newText.st_size);
    if (rewriteErrno == 0 && ::ftruncate(m_target.get(), newText.st_size) != 0)
        rewriteErrno = errno;
    // A network file system may tell of a failed write only here.
    if (rewriteErrno == 0 && ::close(m_target.release()) != 0)
        rewriteErrno = errno;
    if (rewriteErrno != 0 && m_copyNamed) {
        const bool restored = m_target.isOpen() &&
                              copyContent(m_copy.get(), m_target.get(), m_oldSize) == 0 &&
                              ::ftruncate(m_target.get(), m_oldSize) == 0;
        if (!restored) {
            const RuntimeError failure = RuntimeError::fromErrno(rewriteErrno, m_path);
            discard();
            throw RuntimeError(failure.number(),
                               QStringLiteral("%1: the old text of %2 could not be put back and "
                                              "is kept in %3")
                                   .arg(failure.description(), m_path, QFile::decodeName(m_copyPath)));
        }
    }
    if (m_copyNamed)
        ::unlink(m_copyPath.constData());
    m_copyNamed = false;
    if (rewriteErrno != 0)
        fail(rewriteErrno);
    discard();
}

void AtomicFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fail(written == 0 ? ENOSPC : errno);
        bytes.remove_prefix(static_cast<std::size_t>(written)); // a short write: the next one says why
    }
}

void AtomicFile::commit()
{
    if (m_way == Way::InPlace) {
        keepOldText();
        rewriteInPlace();
        return;
    }
    if (m_way == Way::Create && m_temporaryPath.isEmpty()) {
        // The common case, a new file: it appears whole under its name.
        if (linkUnnamed(m_file.get(), m_targetPath.constData())) {
            if (::close(m_file.release()) != 0) {
                const int closeErrno = errno;
                ::unlink(m_targetPath.constData()); // there was no file before
                fail(closeErrno);
            }
            return;
        }
        if (errno != EEXIST)
            fail(errno);
        // Made by someone else meanwhile: the new file takes its place.
    }
    if (m_temporaryPath.isEmpty())
        giveTemporaryName();
    if (::close(m_file.release()) != 0)
        fail(errno);
    if (::rename(m_temporaryPath.constData(), m_targetPath.constData()) != 0)
        fail(errno);
    m_temporaryPath.clear();
}

void AtomicFile::giveTemporaryName()
{
    for (int attempt = 0;; ++attempt) {
        m_temporaryPath = temporaryPathIn(m_folder);
        if (linkUnnamed(m_file.get(), m_temporaryPath.constData()))
            return;
        const int linkErrno = errno;
        m_temporaryPath.clear();
        if (linkErrno != EEXIST || attempt == 100)
            fail(linkErrno);
    }
}

void AtomicFile::fail(int errnum)
{
    discard();
    throw RuntimeError::fromErrno(errnum, m_path);
}

// Closes what is open and removes the temporary file; a kept copy stays until the rewrite is over.
void AtomicFile::discard()
{
    m_file.reset();
    if (!m_temporaryPath.isEmpty())
        ::unlink(m_temporaryPath.constData());
    m_temporaryPath.clear();
    m_target.reset();
    m_copy.reset();
}

} // namespace orvello
