#include "atomicfile.h"

#include "runtimeerror.h"

#include <QFile>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>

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

} // namespace

AtomicFile::AtomicFile(const QString& path) : m_path(path), m_targetPath(QFile::encodeName(path))
{
    struct stat existing = {};
    const bool exists = findTarget(existing);
    m_folder = folderOf(m_targetPath);
    if (!exists) {
        // Whatever kept the path from being looked at is the new file's failure too.
        if (const int openErrno = openTemporary())
            throw RuntimeError::fromErrno(openErrno, path);
        return;
    }
    if (S_ISDIR(existing.st_mode))
        fail(EISDIR);
    if (::faccessat(AT_FDCWD, m_targetPath.constData(), W_OK, AT_EACCESS) != 0)
        fail(errno);
    m_way = Way::Replace;
    if (!S_ISREG(existing.st_mode) || existing.st_nlink > 1 || !openReplacement(existing))
        openInPlace();
}

AtomicFile::~AtomicFile()
{
    discard();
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

// Opens the new file, unnamed where the file system allows; errno on failure, else 0.
int AtomicFile::openTemporary()
{
    if (canNameUnnamedFiles()) {
        // Cheaper than a temporary name and a rename, and nothing is left if the process dies.
        m_file.reset(
            ::open(m_folder.isEmpty() ? "." : m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (m_file.isOpen())
            return 0;
        // Only these say that the file system has no unnamed files (NFS, old kernels).
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    return openNamed();
}

int AtomicFile::openNamed()
{
    for (int attempt = 0; !m_file.isOpen(); ++attempt) {
        m_temporaryPath = temporaryPathIn(m_folder);
        m_file.reset(::open(m_temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!m_file.isOpen() && (errno != EEXIST || attempt == 100)) {
            const int openErrno = errno;
            m_temporaryPath.clear();
            return openErrno;
        }
    }
    return 0;
}

// Opens the file to be renamed over the existing one, with its owner, group and mode; false when
// it cannot have them or cannot be made in the folder.
bool AtomicFile::openReplacement(const struct stat& existing)
{
    const int openErrno = openTemporary();
    if (folderRefusesNewFiles(openErrno))
        return false;
    if (openErrno != 0)
        fail(openErrno);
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

void AtomicFile::openInPlace()
{
    discard();
    // Not blocking: a pipe without a reader is an error, not a window that hangs.
    m_file.reset(
        ::open(m_targetPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!m_file.isOpen() || ::fcntl(m_file.get(), F_SETFL, 0) != 0)
        fail(errno);
    m_way = Way::InPlace;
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
        if (::close(m_file.release()) != 0)
            fail(errno);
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

void AtomicFile::discard()
{
    m_file.reset();
    if (!m_temporaryPath.isEmpty())
        ::unlink(m_temporaryPath.constData());
    m_temporaryPath.clear();
}

} // namespace orvello
