#include "htmldocument.h"

#include "htmltables.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello {

namespace {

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

} // namespace

FileDescriptor openHtmlFile(const QString& path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO must not wait for a writer; only regular files are read.
    FileDescriptor file(::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen())
        throw RuntimeError::fromErrno(errno, path);
    struct stat facts
    {
    };
    if (::fstat(file.get(), &facts) != 0)
        throw RuntimeError::fromErrno(errno, path);
    if (!S_ISREG(facts.st_mode))
        throw RuntimeError::withNumber(PathFileAccessError);
    return file;
}

FileVersion FileVersion::of(int fd)
{
    struct stat facts
    {
    };
    if (::fstat(fd, &facts) != 0)
        throw RuntimeError::fromErrno(errno);
    return {facts.st_size, facts.st_mtim, facts.st_ctim};
}

bool FileVersion::operator==(const FileVersion& other) const
{
    const auto same = [](const timespec& one, const timespec& two) {
        return one.tv_sec == two.tv_sec && one.tv_nsec == two.tv_nsec;
    };
    return size == other.size && same(modified, other.modified) && same(changed, other.changed);
}

RuntimeError fileChangedWhileRead()
{
    return RuntimeError(PathFileAccessError, QStringLiteral("The file changed while it was read"));
}

std::string readToEnd(int fd)
{
    // Read into memory of our own rather than mapped: the bytes decoded, checked and parsed must
    // be the same, and a mapping shows whatever another process writes into the file meanwhile.
    const FileVersion before = FileVersion::of(fd);
    std::string bytes(static_cast<std::size_t>(before.size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // From the start, wherever the shared offset stands: a fresh parser may read it again.
        const ssize_t got =
            ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw RuntimeError::fromErrno(errno);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    char more;
    const bool grew = ::pread(fd, &more, 1, static_cast<off_t>(filled)) > 0;
    if (filled != bytes.size() || grew || !(FileVersion::of(fd) == before))
        throw fileChangedWhileRead();
    return bytes;
}

std::string readHtmlFile(const QString& path)
{
    return readToEnd(openHtmlFile(path).get());
}

std::unique_ptr<HtmlDocument> InProcessDocumentLoader::createEmpty()
{
    return std::make_unique<CompleteDocument>();
}

std::unique_ptr<HtmlDocument> InProcessDocumentLoader::load(const QString& path)
{
    StyleSheetOptions sheets;
    sheets.apply = m_styleSheets;
    sheets.folder = QFileInfo(path).absolutePath().toStdString();
    return std::make_unique<CompleteDocument>(extractTablesFromBytes(readHtmlFile(path), nullptr, sheets));
}

} // namespace orvello
