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
#include <unicode/utf8.h>
#include <unistd.h>

namespace orvello {

namespace {

// Whether a table's CSV text is non-empty: some row with cells puts in a cell text or, with a
// non-empty delimiter, at least the row's end. Rows of empty cells joined by an empty delimiter
// add nothing while the text is still empty. The grid of merged cells changes none of this: each
// cell stands in the grid's row of its own row, and only rows that some cell covers are written.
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

// Where a table's text goes, piece by piece.
class TextOut
{
public:
    virtual ~TextOut() = default;
    virtual void write(std::string_view text) = 0;
};

// A CSV file: UTF-8 text written in the chosen character set, replaced atomically where that
// keeps all an overwrite keeps.
class CsvFile : public TextOut
{
public:
    CsvFile(const QString& path, const EncodingTarget& encoding) : m_file(path), m_encoder(encoding) {}

    void write(std::string_view text) override { m_file.write(m_encoder.encode(text)); }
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

// What LibreOffice Calc and Excel read as a number in the en-US locale, so a spreadsheet shows it
// as one and runs nothing: an optional sign, digits (plain, or in groups of three after the first
// separated by commas), an optional fraction, an optional exponent and an optional percent sign:
// -5, +3.2, -1,234.50, -.5, 5., -1.5e3, +2E-4, -5%.
bool isNumber(std::string_view text)
{
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at - from;
    };
    const auto skipSign = [&] {
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
    };
    skipSign();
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
        fractionDigits = digits();
    }
    if (integerDigits + fractionDigits == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        skipSign();
        if (digits() == 0)
            return false;
    }
    if (at < text.size() && text[at] == '%')
        ++at;
    return at == text.size();
}

// What a spreadsheet would run as a formula when it opens the file.
bool runsAsFormula(std::string_view text)
{
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
           !isNumber(text);
}

// The length of the valid UTF-8 sequence `text` begins with; 0 when it begins with none.
std::size_t validUtf8Length(std::string_view text)
{
    std::int32_t at = 0;
    UChar32 character = 0;
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4));
    U8_NEXT(text.data(), at, length, character);
    return character < 0 ? 0 : static_cast<std::size_t>(at);
}

// A JSON string of UTF-8 text: quotes, backslashes and control characters escaped, and
// anything that is not valid UTF-8 written as U+FFFD, so that the line is valid UTF-8 whatever
// the text.
void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            const std::size_t length = validUtf8Length(text.substr(at));
            if (length == 0) {
                out.append("\xEF\xBF\xBD");
                ++at;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        switch (byte) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (byte < 0x20) {
                static constexpr char Hex[] = "0123456789abcdef";
                out.append("\\u00").append(1, Hex[byte >> 4]).append(1, Hex[byte & 15]);
            } else {
                out += static_cast<char>(byte);
            }
        }
        ++at;
    }
    out += '"';
}

// One table's CSV text, field by field and row by row: fields joined with the delimiter, each row
// ended with the line end. Which rows exist is decided on the plain texts: a row without fields
// adds nothing, nor does a row of empty fields joined by an empty delimiter while the table's
// text is still empty. The text goes out in pieces of about a MiB, so that a huge table never
// sits in memory whole; the file still appears in one piece. As `json`, the same rows go out
// as a JSON array of arrays of the plain texts instead.
class CsvWriter
{
public:
    CsvWriter(TextOut& file, std::string_view delimiter, const OutputOptions& options, bool json = false)
        : m_file(file), m_delimiter(delimiter), m_lineEnd(options.lineEnd == LineEnd::Lf ? "\n" : "\r\n"),
          m_quoting(options.quoting), m_guardFormulas(options.guardFormulas),
          m_plain(options.quoting == Quoting::Never && !options.guardFormulas), m_json(json)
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
        if (m_json)
            m_text.append(m_hasText ? ",[" : "[");
    }
    void addField(std::string_view text)
    {
        if (m_rowFields++ > 0)
            m_text.append(m_json ? std::string_view(",") : m_delimiter);
        m_rowHasText = m_rowHasText || !text.empty();
        if (m_json)
            appendJsonString(m_text, text);
        else if (m_plain)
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
            // An empty line reads as a row of no fields: a row of one empty field says so.
            if (!m_json && m_rowFields == 1 && !m_rowHasText && m_quoting == Quoting::AsNeeded)
                m_text.append("\"\"");
            m_text.append(m_json ? std::string_view("]") : m_lineEnd);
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

    TextOut& m_file;
    const std::string_view m_delimiter;
    const std::string_view m_lineEnd;
    const Quoting m_quoting;
    const bool m_guardFormulas;
    const bool m_plain; // fields go in as they are
    const bool m_json;
    std::array<bool, 256> m_mayNeedQuotes{}; // bytes that may begin what makes a field need quotes
    std::string m_text;
    std::size_t m_rowBegin = 0;
    std::size_t m_rowFields = 0;
    bool m_rowHasText = false;
    bool m_hasText = false;
};

// Writes one table's CSV text (or as `json` its rows): each row's own cells, or the rows of the
// table's grid.
void writeTable(TextOut& file, const TableSet& tables, std::size_t table, std::string_view delimiter,
                const OutputOptions& options, bool json = false)
{
    CsvWriter writer(file, delimiter, options, json);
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
        reportFailure(location, line, RuntimeError(InvalidProcedureCall, description));
    }
    void reportFailure(const QString& location, int line, const RuntimeError& error) override
    {
        m_reports.push_back({location, line, error});
    }
    void deliverTo(ErrorReporter& reporter) const
    {
        for (const Report& report : m_reports)
            reporter.reportFailure(report.location, report.line, report.error);
    }

private:
    struct Report
    {
        QString location;
        int line;
        RuntimeError error;
    };
    std::vector<Report> m_reports;
};

} // namespace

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

// What the stream writes goes out in pieces of about a MiB, and at the end of each file.
class TableStream::Output : public TextOut
{
public:
    explicit Output(int fd) : m_fd(fd) {}

    void setEncoder(std::unique_ptr<TextEncoder> encoder) { m_encoder = std::move(encoder); }
    TextEncoder* encoder() const { return m_encoder.get(); }
    void write(std::string_view text) override
    {
        m_bytes.append(m_encoder ? m_encoder->encode(text) : text);
        if (m_bytes.size() >= std::size_t(1) << 20)
            flush();
    }
    void writeUnencoded(std::string_view bytes) { m_bytes.append(bytes); }
    void flush()
    {
        std::string_view rest = m_bytes;
        while (!rest.empty()) {
            const ssize_t written = ::write(m_fd, rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                m_bytes.clear();
                throw RuntimeError::fromErrno(errno);
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        m_bytes.clear();
    }

private:
    const int m_fd;
    std::unique_ptr<TextEncoder> m_encoder;
    std::string m_bytes;
};

TableStream::TableStream(int fd, Form form, std::function<QString(const QString&)> nameOf)
    : m_form(form), m_nameOf(std::move(nameOf)), m_output(std::make_unique<Output>(fd))
{}

TableStream::~TableStream() = default;

void TableStream::write(const QString& inputPath, const TableSet& tables, std::size_t table, bool hasText,
                        std::string_view delimiter, const OutputOptions& options)
{
    const auto jsonName = [&] {
        std::string line = "{\"path\":";
        appendJsonString(line, m_nameOf(inputPath).toStdString());
        line += ",\"table\":" + std::to_string(table + 1);
        return line;
    };
    switch (m_form) {
    case Form::Csv: {
        if (!hasText)
            return;
        if (!m_output->encoder()) {
            const std::optional<EncodingTarget> encoding =
                encodingTargetNamed(options.encoding.toStdString());
            if (!encoding)
                throw RuntimeError::withNumber(InvalidProcedureCall);
            m_output->setEncoder(std::make_unique<TextEncoder>(*encoding));
        }
        if (m_tablesWritten++ > 0) // an empty line between two tables
            m_output->write(options.lineEnd == LineEnd::Lf ? "\n" : "\r\n");
        writeTable(*m_output, tables, table, delimiter, options);
        m_charactersReplaced = m_output->encoder()->replacedCharacters();
        return;
    }
    case Form::Json: {
        if (!hasText)
            return;
        m_output->write(jsonName() + ",\"rows\":[");
        writeTable(*m_output, tables, table, delimiter, options, true);
        m_output->write("]}\n");
        return;
    }
    case Form::Listing:
        m_output->write(listingLine(jsonName(), tables, table, hasText));
        return;
    }
}

std::string TableStream::listingLine(std::string line, const TableSet& tables, std::size_t table,
                                     bool hasText)
{
    const TableSet::Range rows = tables.rowsOf(table);
    const auto text = [&](const char* name, std::string_view value) {
        line.append(",\"").append(name).append("\":");
        appendJsonString(line, value);
    };
    line += ",\"rows\":" + std::to_string(rows.end - rows.begin);
    line += ",\"columns\":" + std::to_string(TableGrid(tables, table).width());
    line += ",\"depth\":" + std::to_string(tables.depthOf(table));
    const std::optional<std::size_t> parent = tables.parentOf(table);
    line += ",\"parent\":" + (parent ? std::to_string(*parent + 1) : std::string("null"));
    text("id", tables.idOf(table));
    text("class", tables.classOf(table));
    text("caption", tables.captionOf(table));
    line += ",\"first_row\":[";
    // The first row that has cells: a row without them is no row of the CSV text.
    for (std::uint64_t row = rows.begin; row < rows.end; ++row) {
        const TableSet::Range cells = tables.cellsOf(row);
        if (cells.begin == cells.end)
            continue;
        for (std::uint64_t cell = cells.begin; cell < cells.end; ++cell) {
            if (cell > cells.begin)
                line += ',';
            appendJsonString(line, tables.cellText(cell));
        }
        break;
    }
    line += "],\"has_text\":";
    line += hasText ? "true}\n" : "false}\n";
    return line;
}

std::uint64_t TableStream::charactersReplaced() const
{
    return m_charactersReplaced;
}

void TableStream::flush()
{
    m_output->flush();
}

void TableStream::finish()
{
    if (TextEncoder* encoder = m_output->encoder())
        m_output->writeUnencoded(encoder->finish());
    m_output->flush();
}

void WriteTextFile(const QString& path, std::string_view text)
{
    CsvFile file(path, *encodingTargetNamed("system"));
    file.write(text);
    file.commit();
}

Converter::Converter(HtmlDocumentLoader& documents, ErrorReporter& reporter, EventPump& events)
    : m_documents(documents), m_reporter(reporter), m_events(events)
{}

Converter::~Converter() = default;

void Converter::setTablePicker(TablePicker picker)
{
    m_picker = std::move(picker);
}

void Converter::setTableStream(TableStream* stream)
{
    m_stream = stream;
}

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
    const std::optional<EncodingTarget> encoding = encodingTargetNamed(options.encoding.toStdString());
    CollectedReports writingReports;
    Procedure writing(writingReports, location);
    const WritingThread::Job writeTables = [&](const std::atomic<bool>& stop) {
        for (std::size_t table = 0; table < summary.tablesFound && !stop; ++table) {
            if (m_picker && !m_picker(tables, table))
                continue; // a table not picked keeps its number
            bool hasText = false;
            writing.step(BuildTableTextStatement,
                         [&] { hasText = yieldsText(tables, table, delimiterUtf8); });
            if (m_stream) {
                writing.step(WriteTableStatement, [&] {
                    const std::uint64_t replacedBefore = m_stream->charactersReplaced();
                    m_stream->write(inputPath, tables, table, hasText, delimiterUtf8, options);
                    summary.charactersReplaced += m_stream->charactersReplaced() - replacedBefore;
                });
                continue;
            }
            if (!hasText)
                continue; // a table without text keeps its number but gets no file
            writing.step(WriteTableStatement, [&] {
                if (!encoding)
                    throw RuntimeError::withNumber(InvalidProcedureCall);
                const QString path =
                    outputBase + QLatin1Char('_') + QString::number(table + 1) + QStringLiteral(".csv");
                CsvFile file(path, *encoding);
                writeTable(file, tables, table, delimiterUtf8, options);
                file.commit();
                summary.filesWritten << path;
                summary.charactersReplaced += file.replacedCharacters();
            });
        }
        if (m_stream)
            writing.step(WriteTableStatement, [&] { m_stream->flush(); });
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
