#include "converter.h"

#include "errorreport.h"
#include "eventpump.h"
#include "htmldocument.h"
#include "localeencoding.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello {

namespace {

// The error for a failed file call whose errno may or may not tell why.
RuntimeError fileError(int errnum, const QString& path, const QString& fallback)
{
    return errnum ? RuntimeError::fromErrno(errnum, path) : RuntimeError(PathFileAccessError, fallback);
}

// Why `path` cannot be created in its folder, as precisely as the folder tells.
RuntimeError openError(const QString& path, const QSaveFile& file)
{
    const qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = separator < 0 ? QByteArray(".") : QFile::encodeName(path.left(separator + 1));
    struct stat facts = {};
    if (::stat(folder.constData(), &facts) != 0)
        return RuntimeError::fromErrno(errno, path);
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return RuntimeError::fromErrno(errno, path);
    return RuntimeError(PathFileAccessError, file.errorString());
}

// Whether a table's CSV text is non-empty: some row with cells puts in a cell text or, with a
// non-empty delimiter, at least the row's end. Rows of empty cells joined by an empty delimiter
// add nothing while the text is still empty.
bool yieldsText(const TableSet& tables, std::size_t table, std::string_view delimiter)
{
    const TableSet::Range rows = tables.rowsOf(table);
    for (std::uint64_t row = rows.begin; row < rows.end; ++row) {
        const TableSet::Range cells = tables.cellsOf(row);
        if (cells.begin != cells.end && !delimiter.empty())
            return true;
        for (std::uint64_t cell = cells.begin; cell < cells.end; ++cell)
            if (!tables.cellText(cell).empty())
                return true;
    }
    return false;
}

// A file replaced atomically: readers see the old file or the whole new one, never a part.
class AtomicTextFile
{
public:
    explicit AtomicTextFile(const QString& path) : m_path(path), m_file(path)
    {
        // The replacement goes through a new file, so an existing file's own protection must be
        // honoured here: a file the user may not write is not replaced.
        const QByteArray nativePath = QFile::encodeName(path);
        struct stat facts = {};
        if (::stat(nativePath.constData(), &facts) == 0) {
            if (S_ISDIR(facts.st_mode))
                throw RuntimeError::withNumber(PathFileAccessError);
            if (::access(nativePath.constData(), W_OK) != 0)
                throw RuntimeError::fromErrno(errno, path);
        }
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw openError(path, m_file);
    }

    // Text in UTF-8, written in the system's 8-bit code page.
    void write(std::string_view text)
    {
        if (localeEncodingIsUtf8())
            writeBytes(text);
        else
            writeBytes(toLocaleEncoding(text));
    }

    void commit()
    {
        errno = 0;
        if (!m_file.flush() || m_file.error() != QFileDevice::NoError)
            fail(errno);
        errno = 0;
        if (!m_file.commit())
            throw fileError(errno, m_path, m_file.errorString());
    }

private:
    void writeBytes(std::string_view bytes)
    {
        // A short write is a failure: commit() would otherwise keep a truncated file.
        errno = 0;
        const qint64 written = m_file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        if (written != static_cast<qint64>(bytes.size()) || m_file.error() != QFileDevice::NoError)
            fail(errno);
    }

    [[noreturn]] void fail(int writeErrno)
    {
        const QString reason = m_file.errorString();
        m_file.cancelWriting();
        throw fileError(writeErrno, m_path, reason);
    }

    QString m_path;
    QSaveFile m_file;
};

// Writes one table's CSV text: each row's cell texts joined with the delimiter, the row ended
// with CR LF; a row without cells adds nothing. The text goes out in pieces of about a MiB, so
// that a huge table never sits in memory whole; the file still appears in one piece.
void writeTable(const QString& path, const TableSet& tables, std::size_t table, std::string_view delimiter)
{
    constexpr std::size_t Piece = std::size_t(1) << 20;
    AtomicTextFile file(path);
    std::string text;
    bool wroteAny = false;
    const TableSet::Range rows = tables.rowsOf(table);
    for (std::uint64_t row = rows.begin; row < rows.end; ++row) {
        const TableSet::Range cells = tables.cellsOf(row);
        for (std::uint64_t cell = cells.begin; cell < cells.end; ++cell) {
            text.append(tables.cellText(cell));
            text.append(delimiter);
        }
        // While the table text is empty (all cells empty, empty delimiter) the row adds nothing.
        if (cells.begin != cells.end && (wroteAny || !text.empty())) {
            text.resize(text.size() - delimiter.size());
            text.append("\r\n");
        }
        if (text.size() >= Piece) {
            file.write(text);
            text.clear();
            wroteAny = true;
        }
    }
    file.write(text);
    file.commit();
}

bool isLoading(const HtmlDocument& document)
{
    const QString state = document.readyState();
    return state == QLatin1String("loading") || state == QLatin1String("interactive");
}

} // namespace

void WriteTextFile(const QString& path, std::string_view text)
{
    AtomicTextFile file(path);
    file.write(text);
    file.commit();
}

Converter::Converter(HtmlDocumentLoader& documents, ErrorReporter& reporter, EventPump& events)
    : m_documents(documents), m_reporter(reporter), m_events(events)
{}

void Converter::ConvertKestrin(const QString& inputPath, const QString& outputBase, const QString& delimiter)
{
    Procedure procedure(m_reporter, QStringLiteral("in Kestrin2021/08/31.modCSV.ConvertKestrin "));
    std::unique_ptr<HtmlDocument> standIn;
    std::unique_ptr<HtmlDocument> loaded;
    std::optional<RuntimeError> loadFailure;
    std::size_t tableCount = 0;

    procedure.step(CreateDocumentStatement, [&] { standIn = m_documents.createEmpty(); });
    procedure.step(LoadDocumentStatement, [&] { loaded = m_documents.load(inputPath); });
    const bool loadFinished = loaded && procedure.step(WaitForLoadStatement, [&] {
        while (isLoading(*loaded))
            m_events.waitForEvents();
        loadFailure = loaded->loadError();
    });
    // A load that was accepted and failed later is a failed load: the empty document remains.
    if (loadFailure)
        procedure.report(LoadDocumentStatement, *loadFailure);
    const HtmlDocument* document = loadFinished && !loadFailure ? loaded.get() : standIn.get();
    procedure.step(CountTablesStatement,
                   [&] { tableCount = document ? document->tables().tableCount() : 0; });

    const std::string delimiterUtf8 = delimiter.toStdString();
    // A document of thousands of tables takes seconds to write: the window stays responsive.
    Yielder yielder(m_events);
    for (std::size_t table = 0; table < tableCount; ++table) {
        yielder.yield();
        bool hasText = false;
        procedure.step(BuildTableTextStatement,
                       [&] { hasText = yieldsText(document->tables(), table, delimiterUtf8); });
        if (!hasText)
            continue; // a table without text keeps its number but gets no file
        procedure.step(WriteTableStatement, [&] {
            writeTable(outputBase + QLatin1Char('_') + QString::number(table + 1) + QStringLiteral(".csv"),
                       document->tables(), table, delimiterUtf8);
        });
    }
}

} // namespace orvello
