#include "converter.h"

#include "atomicfile.h"
#include "errorreport.h"
#include "eventpump.h"
#include "htmldocument.h"
#include "localeencoding.h"

namespace orvello {

namespace {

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

// A CSV file: UTF-8 text written in the system's 8-bit code page, replaced atomically where
// that keeps all an overwrite keeps.
class CsvFile
{
public:
    explicit CsvFile(const QString& path) : m_file(path) {}

    void write(std::string_view text)
    {
        if (localeEncodingIsUtf8())
            m_file.write(text);
        else
            m_file.write(toLocaleEncoding(text));
    }
    void commit() { m_file.commit(); }

private:
    AtomicFile m_file;
};

// Writes one table's CSV text: each row's cell texts joined with the delimiter, the row ended
// with CR LF; a row without cells adds nothing. The text goes out in pieces of about a MiB, so
// that a huge table never sits in memory whole; the file still appears in one piece.
void writeTable(const QString& path, const TableSet& tables, std::size_t table, std::string_view delimiter)
{
    constexpr std::size_t Piece = std::size_t(1) << 20;
    CsvFile file(path);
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

} // namespace

void WriteTextFile(const QString& path, std::string_view text)
{
    CsvFile file(path);
    file.write(text);
    file.commit();
}

Converter::Converter(HtmlDocumentLoader& documents, ErrorReporter& reporter, EventPump& events)
    : m_documents(documents), m_reporter(reporter), m_events(events)
{}

void Converter::ConvertKestrin(const QString& inputPath, const QString& outputBase, const QString& delimiter,
                               const OutputOptions& options)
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
