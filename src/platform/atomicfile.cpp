#include "atomicfile.h"

#include "runtimeerror.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvello {

AtomicFile::AtomicFile(const QString& path) : m_path(path), m_nativePath(QFile::encodeName(path))
{
    // One call for the common case of a new file; the existing file's facts only when there is one.
    struct stat existing = {};
    const bool exists = ::access(m_nativePath.constData(), W_OK) == 0 || errno != ENOENT;
    if (exists) {
        if (::stat(m_nativePath.constData(), &existing) != 0)
            throw RuntimeError::fromErrno(errno, path);
        if (S_ISDIR(existing.st_mode))
            throw RuntimeError::withNumber(PathFileAccessError);
        if (::access(m_nativePath.constData(), W_OK) != 0)
            throw RuntimeError::fromErrno(errno, path);
    }
    const qsizetype slash = m_nativePath.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : m_nativePath.left(slash + 1);
    for (int attempt = 0; !m_file.isOpen(); ++attempt) {
        // Hidden and short, whatever the length of the final name.
        m_temporaryPath = folder + ".orvello-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        m_file.reset(::open(m_temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!m_file.isOpen() && (errno != EEXIST || attempt == 100)) {
            const int openErrno = errno;
            m_temporaryPath.clear();
            throw RuntimeError::fromErrno(openErrno, path);
        }
    }
    if (exists) // the replacement keeps the old file's permissions, as an overwrite would
        ::fchmod(m_file.get(), existing.st_mode & 07777);
}

AtomicFile::~AtomicFile()
{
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
    if (::close(m_file.release()) != 0)
        fail(errno);
    if (::rename(m_temporaryPath.constData(), m_nativePath.constData()) != 0)
        fail(errno);
    m_temporaryPath.clear();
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
