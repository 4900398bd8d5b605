#include "converter.h"

#include "atomicfile.h"
#include "errorreport.h"
#include "eventpump.h"
#include "htmldocument.h"
#include "tablegrid.h"
#include "textencoder.h"

#include <QScopeGuard>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvello {

namespace {

// A CSV file: UTF-8 text written in the chosen character set, replaced atomically where that
// keeps all an overwrite keeps.
class CsvFile
{
public:
    CsvFile(const QString& path, const EncodingTarget& encoding) : m_file(path), m_encoder(encoding) {}

    void write(std::string_view text) { m_file.write(m_encoder.encode(text)); }
    void commit()
    {
        m_file.write(m_encoder.finish());
        m_file.commit();
    }
    std::uint64_t replacedCharacters() const { return m_encoder.replacedCharacters(); }

private:
    AtomicFile m_file;
    TextEncoder m_encoder;
};

// A spreadsheet shows these as numbers, not formulas: an optional sign, digits (plain, or in
// groups of three after the first separated by commas) and an optional fraction: -5, +3.2,
// -1,234.50, -.5.
bool isNumber(std::string_view text)
{
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at - from;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t integerDigits = digits();
    if (integerDigits >= 1 && integerDigits <= 3) {
        while (at < text.size() && text[at] == ',') {
            ++at;
            if (digits() != 3)
                return false;
            integerDigits += 3;
        }
    }
    std::size_t fractionDigits = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if ((fractionDigits = digits()) == 0)
            return false;
    }
    return at == text.size() && integerDigits + fractionDigits > 0;
}

// One table's CSV text, field by field and row by row: fields joined with the delimiter, each row
// ended with the line end. Which rows exist is decided on the plain texts: a row without fields
// adds nothing, nor does a row of empty fields joined by an empty delimiter while the table's
// text is still empty. The text goes out in pieces of about a MiB, so that a huge table never
// sits in memory whole; the file still appears in one piece.
class CsvWriter
{
public:
    CsvWriter(CsvFile& file, std::string_view delimiter, const OutputOptions& options)
        : m_file(file), m_delimiter(delimiter), m_lineEnd(options.lineEnd == LineEnd::Lf ? "\n" : "\r\n"),
          m_quoting(options.quoting), m_guardFormulas(options.guardFormulas),
          m_plain(options.quoting == Quoting::Never && !options.guardFormulas)
    {
        for (const char special : {'"', '\r', '\n'})
            m_mayNeedQuotes[static_cast<unsigned char>(special)] = true;
        if (!delimiter.empty())
            m_mayNeedQuotes[static_cast<unsigned char>(delimiter.front())] = true;
    }

    void beginRow()
    {
        m_rowBegin = m_text.size();
        m_rowFields = 0;
        m_rowHasText = false;
    }
    void addField(std::string_view text)
    {
        if (m_rowFields++ > 0)
            m_text.append(m_delimiter);
        m_rowHasText = m_rowHasText || !text.empty();
        if (m_plain)
            m_text.append(text);
        else
            appendFormatted(text);
        // A row that stays can go out before its end: a grid's row may be huge.
        if (m_text.size() >= Piece && rowStays())
            writePiece();
    }
    void endRow()
    {
        if (m_rowFields > 0 && rowStays()) {
            m_text.append(m_lineEnd);
            m_hasText = true;
        } else {
            m_text.resize(m_rowBegin);
        }
        if (m_text.size() >= Piece)
            writePiece();
    }
    void finish() { m_file.write(m_text); }

private:
    static constexpr std::size_t Piece = std::size_t(1) << 20;

    bool rowStays() const { return m_hasText || m_rowHasText || !m_delimiter.empty(); }

    void writePiece()
    {
        m_file.write(m_text);
        m_text.clear();
        m_rowBegin = 0;
    }

    void appendFormatted(std::string_view text)
    {
        std::string guarded;
        if (m_guardFormulas && runsAsFormula(text)) {
            guarded = '\'';
            guarded.append(text);
            text = guarded;
        }
        const bool quoted =
            m_quoting == Quoting::Always || (m_quoting == Quoting::AsNeeded && holdsDelimiterOrBreak(text));
        if (!quoted) {
            m_text.append(text);
            return;
        }
        m_text += '"';
        for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos;) {
            m_text.append(text.substr(0, quote + 1)).append("\"");
            text.remove_prefix(quote + 1);
        }
        m_text.append(text).append("\"");
    }

    // Whether the text holds the delimiter, '"', CR or LF: one pass over it.
    bool holdsDelimiterOrBreak(std::string_view text) const
    {
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char c = text[at];
            if (m_mayNeedQuotes[static_cast<unsigned char>(c)] &&
                (c == '"' || c == '\r' || c == '\n' || text.substr(at).starts_with(m_delimiter)))
                return true;
        }
        return false;
    }

    CsvFile& m_file;
    const std::string_view m_delimiter;
    const std::string_view m_lineEnd;
    const Quoting m_quoting;
    const bool m_guardFormulas;
    const bool m_plain;                      // fields go in as they are
    std::array<bool, 256> m_mayNeedQuotes{}; // bytes that may begin what makes a field need quotes
    std::string m_text;
    std::size_t m_rowBegin = 0;
    std::size_t m_rowFields = 0;
    bool m_rowHasText = false;
    bool m_hasText = false;
};

// Writes one table's CSV text: each row's own cells, or the rows of the table's grid.
void writeTable(CsvFile& file, const TableSet& tables, std::size_t table, std::string_view delimiter,
                const OutputOptions& options)
{
    CsvWriter writer(file, delimiter, options);
    if (options.mergedCells == MergedCells::AsInPage) {
        const TableSet::Range rows = tables.rowsOf(table);
        for (std::uint64_t row = rows.begin; row < rows.end; ++row) {
            writer.beginRow();
            const TableSet::Range cells = tables.cellsOf(row);
            for (std::uint64_t cell = cells.begin; cell < cells.end; ++cell)
                writer.addField(tables.cellText(cell));
            writer.endRow();
        }
    } else {
        const TableGrid grid(tables, table);
        const bool repeat = options.mergedCells == MergedCells::Repeat;
        grid.forEachRow([&](const TableGrid::Row& row) {
            writer.beginRow();
            row.forEachSlot(repeat, [&](std::string_view text) { writer.addField(text); });
            writer.endRow();
        });
    }
    writer.finish();
}

// Error reports made on the writing thread, kept for the caller's thread: a report may be a
// message box, which belongs there.
class CollectedReports : public ErrorReporter
{
public:
    void report(const QString& location, int line, const QString& description) override
    {
        m_reports.push_back({location, line, description});
    }
    void deliverTo(ErrorReporter& reporter) const
    {
        for (const Report& report : m_reports)
            reporter.report(report.location, report.line, report.description);
    }

private:
    struct Report
    {
        QString location;
        int line;
        QString description;
    };
    std::vector<Report> m_reports;
};

} // namespace

// The grid of merged cells changes none of this: each cell stands in the grid's row of its own row,
// and only rows that some cell covers are written.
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

bool runsAsFormula(std::string_view text)
{
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
           !isNumber(text);
}

// Runs one job at a time on a thread of its own, started with the first job, while the caller
// waits for it.
class Converter::WritingThread
{
public:
    // `stop` turns true when the caller is unwinding: the job returns at its next table.
    using Job = std::function<void(const std::atomic<bool>& stop)>;

    ~WritingThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Returns once `job` has run, calling `whileWaiting` every few milliseconds meanwhile. What
    // `whileWaiting` throws leaves only after the job has stopped, so that nothing the job uses
    // goes away under it.
    void run(const Job& job, const std::function<void()>& whileWaiting)
    {
        // A pass of the event loop at most every 5 ms, as a Yielder gives: the window stays
        // responsive, and the loop costs the caller's thread little.
        constexpr std::chrono::milliseconds WaitInterval{5};
        if (!m_thread.joinable())
            m_thread = std::thread([this] { serve(); });
        {
            const std::lock_guard lock(m_mutex);
            m_job = &job;
            m_stop = false;
        }
        m_changed.notify_all();
        const auto jobDone = [this] { return m_job == nullptr; };
        const auto waitForTheJob = qScopeGuard([&] {
            m_stop = true; // no effect on a job that is done
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, jobDone);
        });
        std::unique_lock lock(m_mutex);
        while (!m_changed.wait_for(lock, WaitInterval, jobDone)) {
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_quit || m_job != nullptr; });
            if (m_quit)
                return;
            const Job& job = *m_job;
            lock.unlock();
            job(m_stop);
            lock.lock();
            m_job = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const Job* m_job = nullptr; // the job to run or under way; null once it is done
    bool m_quit = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void WriteTextFile(const QString& path, std::string_view text)
{
    CsvFile file(path, *encodingTargetNamed("system"));
    file.write(text);
    file.commit();
}

std::uint64_t WriteTableFile(const QString& path, const TableSet& tables, std::size_t table,
                             std::string_view delimiter, const OutputOptions& options)
{
    const std::optional<EncodingTarget> encoding = encodingTargetNamed(options.encoding.toStdString());
    if (!encoding)
        throw RuntimeError::withNumber(InvalidProcedureCall);
    CsvFile file(path, *encoding);
    writeTable(file, tables, table, delimiter, options);
    file.commit();
    return file.replacedCharacters();
}

Converter::Converter(HtmlDocumentLoader& documents, ErrorReporter& reporter, EventPump& events)
    : m_documents(documents), m_reporter(reporter), m_events(events)
{}

Converter::~Converter() = default;

int Converter::lookAhead() const
{
    return m_documents.lookAhead();
}

void Converter::expect(const QStringList& upcoming)
{
    m_documents.expect(upcoming);
}

ConversionSummary Converter::ConvertKestrin(const QString& inputPath, const QString& outputBase,
                                            const QString& delimiter, const OutputOptions& options)
{
    const QString location = QStringLiteral("in Kestrin2021/08/31.modCSV.ConvertKestrin ");
    Procedure procedure(m_reporter, location);
    std::unique_ptr<HtmlDocument> standIn;
    std::unique_ptr<HtmlDocument> loaded;
    std::optional<RuntimeError> loadFailure;
    ConversionSummary summary;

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
                   [&] { summary.tablesFound = document ? document->tables().tableCount() : 0; });
    if (summary.tablesFound == 0)
        return summary;

    const TableSet& tables = document->tables();
    const std::string delimiterUtf8 = delimiter.toStdString();
    CollectedReports writingReports;
    Procedure writing(writingReports, location);
    const WritingThread::Job writeTables = [&](const std::atomic<bool>& stop) {
        for (std::size_t table = 0; table < summary.tablesFound && !stop; ++table) {
            bool hasText = false;
            writing.step(BuildTableTextStatement,
                         [&] { hasText = yieldsText(tables, table, delimiterUtf8); });
            if (!hasText)
                continue; // a table without text keeps its number but gets no file
            writing.step(WriteTableStatement, [&] {
                const QString path =
                    outputBase + QLatin1Char('_') + QString::number(table + 1) + QStringLiteral(".csv");
                summary.charactersReplaced += WriteTableFile(path, tables, table, delimiterUtf8, options);
                summary.filesWritten << path;
            });
        }
    };
    // A document of thousands of tables takes seconds to write: the window stays responsive,
    // and the parser processes get their next files as they finish.
    if (!m_writing)
        m_writing = std::make_unique<WritingThread>();
    m_writing->run(writeTables, [this] { m_events.processPendingEvents(); });
    writingReports.deliverTo(m_reporter);
    return summary;
}

} // namespace orvello
