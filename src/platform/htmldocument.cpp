/*
 * Reads an HTML file from disk and turns it into a document whose loading is already over. load
 * reads the raw bytes with readHtmlFile, decodes them to UTF-8 and extracts the tables into a
 * CompleteDocument. createEmpty makes one with no tables.
 */
#include "htmldocument.h"

#include "charset.h"
#include "htmltables.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello {

namespace {

// Always reports the ready state "complete" and no load error; its tables are fixed when it is
// made.
class CompleteDocument : public HtmlDocument
{
public:
    explicit CompleteDocument(TableSet tables = {}) : m_tables(std::move(tables)) {}

    QString readyState() const override { return QStringLiteral("complete"); }
    const TableSet& tables() const override { return m_tables; }
    std::optional<RuntimeError> loadError() const override { return std::nullopt; }

private:
    TableSet m_tables;
};

// Closes the descriptor when it goes out of scope, so each throw after a successful open still
// closes the file. Copying is deleted so the descriptor is closed only once.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::string readHtmlFile(const QString& path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO must not wait for a writer; only regular files are read.
    const FileDescriptor file(::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        throw RuntimeError::fromErrno(errno, path);
    struct stat facts{};
    if (::fstat(file.get(), &facts) != 0)
        throw RuntimeError::fromErrno(errno, path);
    if (!S_ISREG(facts.st_mode))
        throw RuntimeError::withNumber(PathFileAccessError);

    std::string bytes;
    // Example: a 100-byte file fills the buffer, which then grows to 65636; the next read returns
    // 0, and the buffer is cut back to 100.
    bytes.resize(static_cast<std::size_t>(facts.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() + 65536); // the file may have grown since fstat
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            // An interrupted read is retried at the same offset.
            if (errno == EINTR)
                continue;
            throw RuntimeError::fromErrno(errno, path);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

std::unique_ptr<HtmlDocument> InProcessDocumentLoader::createEmpty()
{
    return std::make_unique<CompleteDocument>();
}

std::unique_ptr<HtmlDocument> InProcessDocumentLoader::load(const QString& path)
{
    return std::make_unique<CompleteDocument>(extractTables(decodeHtmlToUtf8(readHtmlFile(path))));
}

} // namespace orvello
