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

std::string readToEnd(int fd)
{
    struct stat facts
    {
    };
    if (::fstat(fd, &facts) != 0)
        throw RuntimeError::fromErrno(errno);
    std::string bytes(static_cast<std::size_t>(facts.st_size), '\0');
    std::size_t filled = 0;
    for (;;) {
        // Past the size fstat gave, the file has grown: read on in pieces rather than growing
        // the buffer ahead (which would copy the whole file once more).
        char more[65536];
        const bool inBuffer = filled < bytes.size();
        const ssize_t got = inBuffer ? ::read(fd, bytes.data() + filled, bytes.size() - filled)
                                     : ::read(fd, more, sizeof more);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw RuntimeError::fromErrno(errno);
        }
        if (got == 0)
            break;
        if (!inBuffer)
            bytes.append(more, static_cast<std::size_t>(got));
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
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
