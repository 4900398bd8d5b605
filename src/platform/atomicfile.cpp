#include "atomicfile.h"

#include "runtimeerror.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvello {

namespace {

// An unnamed file gets its name through its /proc entry: linkat with AT_EMPTY_PATH would need a
// capability that ordinary users lack.
bool canNameUnnamedFiles()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

QByteArray procEntry(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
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
        m_file.reset(::open(m_folder.isEmpty() ? "." : m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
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
        if (::linkat(AT_FDCWD, procEntry(m_file.get()).constData(), AT_FDCWD, m_nativePath.constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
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
    const QByteArray entry = procEntry(m_file.get());
    for (int attempt = 0;; ++attempt) {
        m_temporaryPath = temporaryPathIn(m_folder);
        if (::linkat(AT_FDCWD, entry.constData(), AT_FDCWD, m_temporaryPath.constData(), AT_SYMLINK_FOLLOW) == 0)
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
