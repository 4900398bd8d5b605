#include "atomicfile.h"

#include "runtimeerror.h"

#include <QFile>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvello {

namespace {

// Since Linux 6.10 anyone may name an unnamed file they opened (linkat with AT_EMPTY_PATH);
// before, that took a capability, and the file's /proc entry serves instead.
std::atomic<bool> emptyPathLinks{true};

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

// Hidden and short, whatever the length of the final name.
QByteArray temporaryPathIn(const QByteArray& folder)
{
    return folder + ".orvello-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

AtomicFile::AtomicFile(const QString& path) : m_path(path), m_nativePath(QFile::encodeName(path))
{
    const qsizetype slash = m_nativePath.lastIndexOf('/');
    m_folder = slash < 0 ? QByteArray() : m_nativePath.left(slash + 1);
    if (canNameUnnamedFiles()) {
        // Cheaper than a temporary name and a rename, and nothing is left if the process dies.
        m_file.reset(
            ::open(m_folder.isEmpty() ? "." : m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (m_file.isOpen())
            return;
        // Only these say that the file system has no unnamed files (NFS, old kernels).
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw RuntimeError::fromErrno(errno, path);
    }
    openNamed();
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::openNamed()
{
    for (int attempt = 0; !m_file.isOpen(); ++attempt) {
        m_temporaryPath = temporaryPathIn(m_folder);
        m_file.reset(::open(m_temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!m_file.isOpen() && (errno != EEXIST || attempt == 100)) {
            const int openErrno = errno;
            m_temporaryPath.clear();
            throw RuntimeError::fromErrno(openErrno, m_path);
        }
    }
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
    if (m_temporaryPath.isEmpty()) {
        // The common case, a new file: it appears whole under its name.
        if (linkUnnamed(m_file.get(), m_nativePath.constData())) {
            if (::close(m_file.release()) != 0) {
                const int closeErrno = errno;
                ::unlink(m_nativePath.constData()); // there was no file before
                fail(closeErrno);
            }
            return;
        }
        if (errno != EEXIST)
            fail(errno);
    }
    replaceExisting();
    if (::close(m_file.release()) != 0)
        fail(errno);
    if (::rename(m_temporaryPath.constData(), m_nativePath.constData()) != 0)
        fail(errno);
    m_temporaryPath.clear();
}

// Readies the new file to be renamed over what is at the path (if anything still is).
void AtomicFile::replaceExisting()
{
    struct stat existing = {};
    if (::stat(m_nativePath.constData(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            fail(EISDIR);
        if (::access(m_nativePath.constData(), W_OK) != 0)
            fail(errno);
        ::fchmod(m_file.get(), existing.st_mode & 07777); // as an overwrite would keep them
    } else if (errno != ENOENT) { // ENOENT: gone meanwhile, or a dangling link the file replaces
        fail(errno);
    }
    if (m_temporaryPath.isEmpty())
        giveTemporaryName();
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
