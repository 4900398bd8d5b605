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

// Joins each row's cell texts with the delimiter and ends the row with CR LF; a row without
// cells adds nothing.
std::string tableText(const TableSet& tables, std::size_t table, std::string_view delimiter)
{
    std::string text;
    const TableSet::Range rows = tables.rowsOf(table);
    for (std::uint64_t row = rows.begin; row < rows.end; ++row) {
        const TableSet::Range cells = tables.cellsOf(row);
        for (std::uint64_t cell = cells.begin; cell < cells.end; ++cell) {
            text.append(tables.cellText(cell));
            text.append(delimiter);
        }
        // While the table text is empty (all cells empty, empty delimiter) the row adds nothing.
        if (cells.begin != cells.end && !text.empty()) {
            text.resize(text.size() - delimiter.size());
            text.append("\r\n");
        }
    }
    return text;
}

bool isLoading(const HtmlDocument& document)
{
    const QString state = document.readyState();
    return state == QLatin1String("loading") || state == QLatin1String("interactive");
}

} // namespace

void WriteTextFile(const QString& path, std::string_view text)
{
    const std::string bytes = toLocaleEncoding(text);
    const QByteArray nativePath = QFile::encodeName(path);

    // The replacement goes through a new file, so an existing file's own protection must be
    // honoured here: a file the user may not write is not replaced.
    struct stat facts = {};
    if (::stat(nativePath.constData(), &facts) == 0) {
        if (S_ISDIR(facts.st_mode))
            throw RuntimeError::withNumber(PathFileAccessError);
        if (::access(nativePath.constData(), W_OK) != 0)
            throw RuntimeError::fromErrno(errno, path);
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw openError(path, file);

    // A short write is a failure: commit() would otherwise keep a truncated file.
    errno = 0;
    const qint64 written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size()) || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        const int writeErrno = errno;
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fileError(writeErrno, path, reason);
    }
    errno = 0;
    if (!file.commit())
        throw fileError(errno, path, file.errorString());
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
    for (std::size_t table = 0; table < tableCount; ++table) {
        std::string text;
        procedure.step(BuildTableTextStatement,
                       [&] { text = tableText(document->tables(), table, delimiterUtf8); });
        if (text.empty())
            continue; // a table without text keeps its number but gets no file
        procedure.step(WriteTableStatement, [&] {
            WriteTextFile(outputBase + QLatin1Char('_') + QString::number(table + 1) + QStringLiteral(".csv"),
                          text);
        });
    }
}

} // namespace orvello
