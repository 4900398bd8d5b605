#include "batchcommand.h"

#include "conversionrun.h"
#include "converter.h"
#include "cssselector.h"
#include "errorreport.h"
#include "eventpump.h"
#include "filefacts.h"
#include "foldertree.h"
#include "folderwalk.h"
#include "htmldocument.h"
#include "pathhelpers.h"
#include "prefetchingdocumentloader.h"
#include "workerdocumentloader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvello {

namespace {

const QString FolderInputLocation = QStringLiteral("in Kestrin2021/08/31.BatchCommand.AddFolder ");

// Where the tables go: files of their own, or standard output.
enum class Destination
{
    Files,
    Csv,     // --stdout
    Json,    // --json
    Listing, // --list
};

struct BatchOptions
{
    int delimiterOption = 1; // Option1 .. Option5 of the window
    QString ownDelimiter;    // Text1, with Option5
    QString outputFolder;    // Text2, with Option7; Option6 (next to each input) when empty
    bool outputToFolder = false;
    QStringList inputs;
    int jobs = 1;
    std::optional<std::chrono::seconds> timeLimit; // the parser's own limits when not given
    OutputOptions output;
    bool quiet = false;      // no progress, no error reports
    bool styleSheets = true; // the pages' own style sheets apply
    Destination destination = Destination::Files;
    QString selector; // --select
    // The name each input goes by in messages and JSON lines, where it is not its path: the
    // name given on the command line, "-" for standard input.
    QHash<QString, QString> displayNames;
    // Inputs read from standard input: their CSV files are named "stdin".
    QSet<QString> standardInputs;
    // Where the CSV files of inputs read ahead into memory go: named after standard input, or
    // after the pipe's name.
    QHash<QString, QString> outputNames;

    QString displayNameOf(const QString& input) const { return displayNames.value(input, input); }
    // The report names an input by its full path, standard input as "-", a pipe by its name.
    QString reportPathOf(const QString& input) const
    {
        return standardInputs.contains(input) ? QStringLiteral("-") : outputNames.value(input, input);
    }
};

// Where the batch command's documents come from: parser processes of their own, so that a
// hostile file costs one error report and never the whole batch; `jobs` of them load the files
// ahead of their turn.
std::unique_ptr<HtmlDocumentLoader> createDocumentLoader(const BatchOptions& options)
{
    WorkerDocumentLoader::LimitsForFile limitsFor = defaultParseLimits;
    if (options.timeLimit) {
        limitsFor = [time = *options.timeLimit](std::uint64_t fileBytes) {
            ParseLimits limits = defaultParseLimits(fileBytes);
            limits.time = time;
            return limits;
        };
    }
    std::unique_ptr<HtmlDocumentLoader> loader = PrefetchingDocumentLoader::overParserProcesses(
        std::clamp<qsizetype>(options.inputs.size(), 1, options.jobs), limitsFor, options.selector);
    loader->applyStyleSheets(options.styleSheets);
    return loader;
}

void printError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// A mistake in the command itself: said with a pointer to --help.
void printUsageError(const QString& text)
{
    printError(QStringLiteral("orvello-cli: ") + text + QStringLiteral("\nTry --help.\n"));
}

// What went wrong with an input, in the plain words of a command-line tool: the system's own
// text for a failed system call, naming the output file when one could not be written.
QString plainWords(const QString& location, int line, const RuntimeError& error, bool toStandardOutput)
{
    const bool writing =
        location.contains(QLatin1String(".ConvertKestrin")) && line == Converter::WriteTableStatement;
    QString what;
    if (error.systemError() != 0)
        what = QString::fromLocal8Bit(std::strerror(error.systemError()));
    else if (error.number() == PathFileAccessError &&
             error.description() == RuntimeError::withNumber(PathFileAccessError).description())
        what = QStringLiteral("not a regular file");
    else
        what = error.description();
    if (!writing)
        return what;
    if (toStandardOutput)
        return QStringLiteral("cannot write standard output: ") + what;
    if (error.path().isEmpty()) // the program's own reason, which names the file
        return what;
    // Below the current folder by its relative name, as the user would name it.
    QString output = QDir::current().relativeFilePath(error.path());
    if (output.startsWith(QLatin1String("..")))
        output = error.path();
    return QStringLiteral("cannot write %1: %2").arg(output, what);
}

// One line of the --report file: what became of one input. Its files are named by absolute
// paths, as the input is.
QJsonObject reportLine(const QString& path, const QStringList& errors, std::size_t tables = 0,
                       const QStringList& files = {})
{
    QJsonArray absoluteFiles;
    for (const QString& file : files)
        absoluteFiles.append(QFileInfo(file).absoluteFilePath());
    return {
        {QStringLiteral("path"), path},
        {QStringLiteral("status"), errors.isEmpty() ? QStringLiteral("converted") : QStringLiteral("failed")},
        {QStringLiteral("tables"), static_cast<qint64>(tables)},
        {QStringLiteral("files"), absoluteFiles},
        {QStringLiteral("error"), errors.join(QStringLiteral("\n\n"))}};
}

// The --report file ("-" is standard output): one JSON line per input, in input order. Each line
// is written and flushed as soon as its input is done, so that a job killed midway leaves the
// lines of the inputs it finished; hence a plain QFile, as a QSaveFile shows nothing before its
// end. An input that never reaches the run (a name that is not valid UTF-8, a folder that could
// not be listed) waits for its place before the run's next entry. Without a file, nothing is
// written.
class ReportFile
{
public:
    // False (said on standard error) when the file cannot be created.
    bool open(const QString& path)
    {
        m_path = path;
        bool opened = false;
        if (path == QLatin1String("-")) {
            opened = m_file.open(stdout, QIODevice::WriteOnly);
        } else {
            m_file.setFileName(path);
            opened = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
        if (!opened)
            tellFailure();
        return opened;
    }

    // The line of an input that does not reach the run and comes before the run's entry `entry`
    // (0-based).
    void addBefore(qsizetype entry, QJsonObject line) { m_waiting.append({entry, std::move(line)}); }
    // The line of the run's entry `entry`; entries come in order.
    void add(qsizetype entry, const QJsonObject& line)
    {
        writeWaiting(entry);
        write(line);
        m_nextEntry = entry + 1;
    }
    qsizetype nextEntry() const { return m_nextEntry; }
    // The lines still waiting, after the run's last entry.
    void finish() { writeWaiting(std::numeric_limits<qsizetype>::max()); }
    bool failed() const { return m_failed; }

private:
    void writeWaiting(qsizetype entry)
    {
        qsizetype written = 0;
        for (; written < m_waiting.size() && m_waiting[written].first <= entry; ++written)
            write(m_waiting[written].second);
        m_waiting.remove(0, written);
    }
    void write(const QJsonObject& line)
    {
        if (!m_file.isOpen() || m_failed)
            return;
        if (m_file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n') < 0 || !m_file.flush())
            tellFailure();
    }
    void tellFailure()
    {
        m_failed = true;
        printError(QStringLiteral("orvello-cli: cannot write the report %1: %2\n")
                       .arg(m_path, m_file.errorString()));
    }

    QString m_path;
    QFile m_file;
    QList<std::pair<qsizetype, QJsonObject>> m_waiting;
    qsizetype m_nextEntry = 0;
    bool m_failed = false;
};

// The window's face for a run without a window: options from the command line, progress on a
// terminal, messages and error reports on standard error, what became of each file in the report.
class ConsoleRunView : public RunView, public ErrorReporter
{
public:
    ConsoleRunView(const BatchOptions& options, EventPump& events, ReportFile& reportFile)
        : m_options(options), m_events(events), m_reportFile(reportFile),
          m_terminal(!options.quiet && ::isatty(STDERR_FILENO) == 1)
    {}

    int entryCount() const override { return static_cast<int>(m_options.inputs.size()); }
    QString entryText(int index) const override
    {
        if (index < 1 || index > m_options.inputs.size())
            throw RuntimeError::withNumber(InvalidProcedureCall);
        takeErrors();
        m_currentEntry = index - 1;
        m_currentInput = m_options.inputs[m_currentEntry];
        return m_currentInput;
    }
    bool isOptionSelected(int option) const override
    {
        if (option <= 5)
            return option == m_options.delimiterOption;
        return option == (m_options.outputToFolder ? 7 : 6);
    }
    QString text1() const override { return m_options.ownDelimiter; }
    QString text2() const override { return m_options.outputFolder; }
    OutputOptions outputOptions() const override { return m_options.output; }
    QString outputNameOf(const QString& inputPath) const override
    {
        return m_options.outputNames.value(inputPath, inputPath);
    }
    void fileConverted(const QString& inputPath, const ConversionSummary& summary) override
    {
        m_reportFile.add(m_currentEntry, reportLine(m_options.reportPathOf(inputPath), takeErrors(),
                                                    summary.tablesFound, summary.filesWritten));
        if (summary.charactersReplaced == 0 || m_options.quiet)
            return;
        clearProgressLine();
        const QString encoding =
            m_options.output.encoding.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0
                ? QStringLiteral("the system's character set")
                : m_options.output.encoding;
        printError(QStringLiteral("orvello-cli: %1: %2 %3 cannot be written in %4 and became \"?\"\n")
                       .arg(m_options.displayNameOf(inputPath))
                       .arg(summary.charactersReplaced)
                       .arg(summary.charactersReplaced == 1 ? QStringLiteral("character")
                                                            : QStringLiteral("characters"))
                       .arg(encoding));
    }

    void setProgressValue(int value) override { m_progressValue = value; }
    void setProgressText(const QString& text) override
    {
        if (!m_terminal)
            return;
        clearProgressLine();
        if (m_progressValue == 0 && text == QLatin1String("Progress Bar"))
            return; // the bar at rest
        printError(QStringLiteral("[%1%] ").arg(m_progressValue, 3) + text);
        m_progressShown = true;
    }
    int mousePointer() const override { return m_pointer; }
    void setMousePointer(int pointer) override { m_pointer = pointer; }
    void showMessage(const QString& text) override
    {
        m_lastMessage = text;
        if (text == QLatin1String(DoneMessage))
            return; // success says nothing
        m_lastMessageText = text;
        if (text == QLatin1String(NoFilesMessage))
            m_lastMessageText = QStringLiteral("no input files (see --help)");
        else if (text == QLatin1String(MissingFolderMessage))
            m_lastMessageText = m_options.outputFolder + QStringLiteral(": no such folder");
        clearProgressLine();
        printError(QStringLiteral("orvello-cli: ") + m_lastMessageText + QLatin1Char('\n'));
    }
    void processPendingEvents() override { m_events.processPendingEvents(); }

    // Reports wait until their input is done: one kind of error met by many of its tables (a
    // full disk) is said once, with their count.
    void report(const QString& location, int line, const QString& description) override
    {
        reportFailure(location, line, RuntimeError(InvalidProcedureCall, description));
    }
    void reportFailure(const QString& location, int line, const RuntimeError& error) override
    {
        ++m_reportCount;
        // One kind: the same statement failing in the same way, whichever output file.
        const QString kind =
            location + QString::number(line) + QLatin1Char(' ') +
            (error.systemError() ? QString::number(error.systemError()) : error.description());
        const auto same = std::ranges::find(m_errors, kind, &SameReports::kind);
        if (same != m_errors.end()) {
            ++same->count;
            return;
        }
        m_errors.append({kind,
                         m_options.displayNameOf(m_currentInput) + QStringLiteral(": ") +
                             plainWords(location, line, error, m_options.destination != Destination::Files),
                         1});
    }

    // What the reports that follow are about, until the run names its own files.
    void setCurrentInput(const QString& input)
    {
        takeErrors();
        m_currentInput = input;
    }
    // The reports about the current input so far, said on standard error.
    QStringList takeErrors() const
    {
        QStringList texts;
        for (const SameReports& reports : std::as_const(m_errors)) {
            QString text = reports.text;
            if (reports.count > 1)
                text += QStringLiteral(" (%1 tables of this file met this error)").arg(reports.count);
            texts << text;
            if (m_options.quiet)
                continue;
            clearProgressLine();
            printError(QStringLiteral("orvello-cli: ") + text + QLatin1Char('\n'));
        }
        m_errors.clear();
        return texts;
    }
    // The report's last lines: those of files the run never reached (it stops before its files
    // when the output folder does not exist, and says why), then those still waiting.
    void finishReport()
    {
        takeErrors();
        for (qsizetype entry = m_reportFile.nextEntry(); entry < m_options.inputs.size(); ++entry)
            m_reportFile.add(
                entry, reportLine(m_options.reportPathOf(m_options.inputs[entry]), {m_lastMessageText}));
        m_reportFile.finish();
    }
    int reportCount() const { return m_reportCount; }
    const QString& lastMessage() const { return m_lastMessage; }

private:
    // One report text and how often it was made about the current input.
    struct SameReports
    {
        QString kind;
        QString text; // the first one's
        int count;
    };

    void clearProgressLine() const
    {
        if (m_progressShown)
            printError(QStringLiteral("\r\033[K"));
        m_progressShown = false;
    }

    const BatchOptions& m_options;
    EventPump& m_events;
    ReportFile& m_reportFile;
    const bool m_terminal;
    mutable qsizetype m_currentEntry = 0;
    mutable QString m_currentInput;
    mutable QList<SameReports> m_errors; // the reports about the current input, in order
    int m_progressValue = 0;
    mutable bool m_progressShown = false;
    int m_pointer = DefaultPointer;
    QString m_lastMessage;
    QString m_lastMessageText; // as said on standard error
    int m_reportCount = 0;
};

// Reads the whole number of at least 1 given with `option` into `number`, which stays as it is
// when the option is not given; false (said on standard error) when the value is no such number.
bool readPositiveNumber(const QCommandLineParser& parser, const QCommandLineOption& option, int& number)
{
    if (!parser.isSet(option))
        return true;
    const QString text = parser.value(option);
    bool valid = false;
    const int value = text.toInt(&valid, 10);
    if (!valid || value < 1 ||
        !std::ranges::all_of(text, [](QChar character) { return character.isDigit(); })) {
        printError(QStringLiteral("orvello-cli: --%1 takes a whole number of at least 1\nTry --help.\n")
                       .arg(option.names().constFirst()));
        return false;
    }
    number = value;
    return true;
}

// Reads the value named by `option` with `valueNamed` into `value`, which stays as it is when the
// option is not given; false (said on standard error) when the name is not one of `names`.
template <typename Value, typename Lookup>
bool readNamedValue(const QCommandLineParser& parser, const QCommandLineOption& option,
                    const QStringList& names, Lookup valueNamed, Value& value)
{
    if (!parser.isSet(option))
        return true;
    const std::optional<Value> named = valueNamed(parser.value(option));
    if (!named) {
        printError(QStringLiteral("orvello-cli: --%1 takes %2\nTry --help.\n")
                       .arg(option.names().constFirst(), names.join(QStringLiteral(", "))));
        return false;
    }
    value = *named;
    return true;
}

// The output options: --rfc4180 first, then the options that refine it. False (said on
// standard error) when a value is wrong.
bool readOutputOptions(const QCommandLineParser& parser, const QCommandLineOption& rfc4180Option,
                       const QCommandLineOption& quoteOption, const QCommandLineOption& spansOption,
                       const QCommandLineOption& encodingOption, const QCommandLineOption& eolOption,
                       const QCommandLineOption& guardOption, OutputOptions& output)
{
    if (parser.isSet(rfc4180Option)) {
        output.quoting = Quoting::AsNeeded;
        output.encoding = QStringLiteral("utf-8");
        output.lineEnd = LineEnd::CrLf;
    }
    output.guardFormulas = parser.isSet(guardOption);
    if (!readNamedValue(parser, quoteOption, quotingNames(), quotingNamed, output.quoting) ||
        !readNamedValue(parser, spansOption, mergedCellsNames(), mergedCellsNamed, output.mergedCells) ||
        !readNamedValue(parser, eolOption, lineEndNames(), lineEndNamed, output.lineEnd))
        return false;
    if (parser.isSet(encodingOption)) {
        output.encoding = parser.value(encodingOption);
        if (!isKnownEncoding(output.encoding)) {
            printError(
                QStringLiteral("orvello-cli: unknown encoding \"%1\": --encoding takes %2 or the name of "
                               "a character set ICU knows\nTry --help.\n")
                    .arg(output.encoding, commonEncodingNames().join(QStringLiteral(", "))));
            return false;
        }
    }
    return true;
}

// The names a --files-from list holds ("-" is standard input): one a line, a CR before the line
// feed dropped (a list written on Windows), or each ended by a NUL with `nullSeparated`, which
// carries any name; empty names are skipped. Nothing (said on standard error) when the list
// cannot be read.
std::optional<QList<QByteArray>> readNameList(const QString& listPath, bool nullSeparated)
{
    QFile list;
    bool opened = false;
    if (listPath == QLatin1String("-")) {
        opened = list.open(stdin, QIODevice::ReadOnly);
    } else {
        list.setFileName(listPath);
        opened = list.open(QIODevice::ReadOnly);
    }
    const QByteArray content = opened ? list.readAll() : QByteArray();
    if (!opened || list.error() != QFileDevice::NoError) {
        printError(
            QStringLiteral("orvello-cli: cannot read the list %1: %2\n").arg(listPath, list.errorString()));
        return std::nullopt;
    }
    QList<QByteArray> names;
    for (QByteArray name : content.split(nullSeparated ? '\0' : '\n')) {
        if (!nullSeparated && name.endsWith('\r'))
            name.chop(1);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// An input as it was named: on the command line or in a list.
struct NamedInput
{
    QString name;
    bool validName; // false when its bytes are not valid UTF-8: the name stands for no file
};

// The table numbers of --table ("3", "1,4-6"): nothing (said on standard error) when the list
// is no such list.
std::optional<QSet<std::size_t>> readTableNumbers(const QString& text)
{
    QSet<std::size_t> numbers;
    static const QRegularExpression Item(QStringLiteral("^([0-9]+)(?:-([0-9]+))?$"));
    bool valid = !text.isEmpty();
    for (const QString& item : text.split(u',')) {
        const QRegularExpressionMatch match = Item.match(item.trimmed());
        bool firstValid = false;
        bool lastValid = true;
        const qulonglong first = match.captured(1).toULongLong(&firstValid);
        const qulonglong last = match.hasCaptured(2) ? match.captured(2).toULongLong(&lastValid) : first;
        // A range no page reaches would only cost memory.
        if (!match.hasMatch() || !firstValid || !lastValid || first < 1 || last < first ||
            last - first > 1000000) {
            valid = false;
            break;
        }
        for (qulonglong number = first; number <= last; ++number)
            numbers.insert(static_cast<std::size_t>(number));
    }
    if (!valid) {
        printUsageError(
            QStringLiteral("--table takes table numbers as the file names have them, such as 3 or "
                           "1,4-6, not \"%1\"")
                .arg(text));
        return std::nullopt;
    }
    return numbers;
}

// A table's text for --match: its caption, then its rows, cells separated by tabs, rows by
// line breaks.
QString tableText(const TableSet& tables, std::size_t table)
{
    std::string text(tables.captionOf(table));
    const TableSet::Range rows = tables.rowsOf(table);
    for (std::uint64_t row = rows.begin; row < rows.end; ++row) {
        if (!text.empty())
            text += '\n';
        const TableSet::Range cells = tables.cellsOf(row);
        for (std::uint64_t cell = cells.begin; cell < cells.end; ++cell) {
            if (cell > cells.begin)
                text += '\t';
            text.append(tables.cellText(cell));
        }
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An option that takes a value followed by another option (`--delimiter --output-dir out`) is
// most likely a value left out: said on standard error, false. "-" alone is a value (standard
// input or output), and `--delimiter=--x` gives a value that begins with "-".
bool valuesAreGiven(const QStringList& arguments, const QList<QCommandLineOption>& options)
{
    QSet<QString> takingValues;
    for (const QCommandLineOption& option : options) {
        if (!option.valueName().isEmpty())
            takingValues.insert(QStringLiteral("--") + option.names().constFirst());
    }
    for (qsizetype index = 1; index + 1 < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (argument == QLatin1String("--"))
            break;
        const QString& next = arguments[index + 1];
        if (!takingValues.contains(argument))
            continue;
        if (next.startsWith(u'-') && next != QLatin1String("-")) {
            printUsageError(QStringLiteral("%1 needs a value, and %2 is an option (write %1=%2 for a value "
                                           "that begins with -)")
                                .arg(argument, next));
            return false;
        }
        ++index; // the value
    }
    return true;
}

// The content of an input that can be read only once (standard input, a pipe, a FIFO), read
// to its end into an unnamed file in memory, which the run reads as a regular file of that size
// (through the path /proc/self/fd/N). Nothing (said on standard error) when it cannot be read.
std::optional<FileDescriptor> readIntoMemory(int fd, const QString& name)
{
    FileDescriptor memory(::memfd_create("orvello-input", MFD_CLOEXEC));
    const auto fail = [&](int errnum) {
        printError(
            QStringLiteral("orvello-cli: %1: %2\n").arg(name, QString::fromLocal8Bit(std::strerror(errnum))));
        return std::nullopt;
    };
    if (!memory.isOpen())
        return fail(errno);
    std::vector<char> buffer(std::size_t(1) << 16);
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(errno);
        if (count == 0)
            break;
        for (ssize_t written = 0; written < count;) {
            const ssize_t now = ::write(memory.get(), buffer.data() + written, std::size_t(count - written));
            if (now < 0 && errno == EINTR)
                continue;
            if (now < 0)
                return fail(errno);
            written += now;
        }
    }
    return memory;
}

// Whether a named input is a pipe or FIFO (`<(curl -s URL)`, `mkfifo`), to be read once.
bool isPipe(const QString& path)
{
    struct stat facts
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &facts) == 0 && S_ISFIFO(facts.st_mode);
}

} // namespace

int runBatchCommand(const QStringList& arguments, const QList<QByteArray>& argumentBytes)
{
    QCoreApplication::setApplicationName(QStringLiteral("orvello-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVELLO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes <name>_<n>.csv for every table of each FILE that yields text."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption commaOption(QStringLiteral("comma"),
                                         QStringLiteral("Separate cells with \",\" (default)."));
    const QCommandLineOption commaSpaceOption(QStringLiteral("comma-space"),
                                              QStringLiteral("Separate cells with \", \"."));
    const QCommandLineOption semicolonOption(QStringLiteral("semicolon"),
                                             QStringLiteral("Separate cells with \";\"."));
    const QCommandLineOption tabOption(QStringLiteral("tab"), QStringLiteral("Separate cells with a tab."));
    const QCommandLineOption delimiterOption(QStringLiteral("delimiter"),
                                             QStringLiteral("Separate cells with TEXT (may be empty)."),
                                             QStringLiteral("TEXT"));
    const QCommandLineOption outputDirOption(QStringLiteral("output-dir"),
                                             QStringLiteral("Write into DIR instead of next to each input."),
                                             QStringLiteral("DIR"));
    const QList<QCommandLineOption> delimiterOptions{commaOption, commaSpaceOption, semicolonOption,
                                                     tabOption, delimiterOption};
    const QCommandLineOption jobsOption(
        QStringLiteral("jobs"),
        QStringLiteral("Read up to N files at once (default: one per processor core). The results are "
                       "those of converting one file after another."),
        QStringLiteral("N"));
    const QCommandLineOption timeLimitOption(
        QStringLiteral("time-limit"),
        QStringLiteral("Give up on a file that takes longer than SECONDS to read (default: 30, plus 4 per "
                       "MB of the file)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption quoteOption(
        QStringLiteral("quote"),
        QStringLiteral("Put fields in double quotes: never, as-needed (those holding the delimiter, a quote, "
                       "CR or LF; quotes doubled) or always (default: never)."),
        QStringLiteral("MODE"));
    const QCommandLineOption spansOption(
        QStringLiteral("spans"),
        QStringLiteral("Merged cells: keep (each row's own cells), repeat (the table's grid, a spanning "
                       "cell's text in every slot it covers) or blank (the grid, the text in the first slot "
                       "only) (default: keep)."),
        QStringLiteral("MODE"));
    const QCommandLineOption encodingOption(
        QStringLiteral("encoding"),
        QStringLiteral("Character set: system, utf-8, utf-8-bom, utf-16le (with its byte-order mark) or any "
                       "name ICU knows, such as windows-1252 (default: system). Characters it cannot hold "
                       "become \"?\"."),
        QStringLiteral("NAME"));
    const QCommandLineOption eolOption(QStringLiteral("eol"),
                                       QStringLiteral("End rows with crlf or lf (default: crlf)."),
                                       QStringLiteral("ENDING"));
    const QCommandLineOption guardOption(
        QStringLiteral("guard-formulas"),
        QStringLiteral("Put ' before a field that begins with =, +, -, @, a tab or a CR and is no number, so "
                       "that spreadsheets show it instead of running it (default: off)."));
    const QCommandLineOption rfc4180Option(
        QStringLiteral("rfc4180"),
        QStringLiteral("Same as --comma --quote as-needed --encoding utf-8 --eol crlf; options given with it "
                       "take precedence."));
    parser.addOptions(delimiterOptions);
    parser.addOption(outputDirOption);
    parser.addOption(jobsOption);
    parser.addOption(timeLimitOption);
    const QCommandLineOption filesFromOption(
        QStringLiteral("files-from"),
        QStringLiteral(
            "Convert the files named in FILE too, after those on the command line: one name a line "
            "(a CR at its end dropped), or with --null each ended by a NUL; - is standard input. "
            "Empty names are skipped."),
        QStringLiteral("FILE"));
    const QCommandLineOption nullOption(
        QStringLiteral("null"), QStringLiteral("Names in --files-from lists end with a NUL, not a line "
                                               "break (find -print0)."));
    const QCommandLineOption reportOption(
        QStringLiteral("report"),
        QStringLiteral("Write one JSON line per input to FILE as each is done, in input order: path, status "
                       "(converted or failed), tables, files (the CSV files written, as absolute paths) and "
                       "error; - is standard output."),
        QStringLiteral("FILE"));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet"),
        QStringLiteral("Print no progress and no error reports; the exit status and --report still tell."));
    const QCommandLineOption stdoutOption(
        QStringLiteral("stdout"),
        QStringLiteral("Write the CSV text of the tables to standard output instead of files, one after "
                       "another with an empty line between two; every output option applies."));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QStringLiteral("Write one JSON line per table to standard output instead of files: path, table (its "
                       "number) and rows, the fields as the CSV file would hold them before quoting, the "
                       "guard and the encoding (UTF-8)."));
    const QCommandLineOption listOption(
        QStringLiteral("list"),
        QStringLiteral(
            "Convert nothing; write one JSON line per table to standard output: path, table, rows, "
            "columns, depth, parent (the number of the table it is inside, or null), id, class, "
            "caption, first_row and has_text (false where no CSV file would be written)."));
    const QCommandLineOption tableOption(
        QStringLiteral("table"),
        QStringLiteral("Only the tables numbered in LIST, as the file names number them: 3 or 1,4-6."),
        QStringLiteral("LIST"));
    const QCommandLineOption selectOption(
        QStringLiteral("select"),
        QStringLiteral("Only the tables the CSS SELECTOR matches, as document.querySelectorAll matches it "
                       "(table.wikitable, #prices, td table)."),
        QStringLiteral("SELECTOR"));
    const QCommandLineOption matchOption(
        QStringLiteral("match"),
        QStringLiteral(
            "Only the tables whose text (caption and cells) the regular expression PATTERN matches "
            "somewhere. Picked tables keep their numbers; --table, --select and --match together "
            "pick the tables all of them pick."),
        QStringLiteral("PATTERN"));
    const QCommandLineOption noStyleSheetsOption(
        QStringLiteral("no-style-sheets"),
        QStringLiteral("Read pages with their style attributes only, as if they had no style sheets "
                       "(default: their style elements and local linked sheets apply)."));
    parser.addOptions({quoteOption, spansOption, encodingOption, eolOption, guardOption, rfc4180Option,
                       noStyleSheetsOption});
    parser.addOptions({filesFromOption, nullOption, reportOption, quietOption});
    parser.addOptions({stdoutOption, jsonOption, listOption, tableOption, selectOption, matchOption});
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("HTML files to convert; a folder stands for every file in it and "
                       "in its subfolders; - is standard input (its CSV files are named stdin_<n>.csv)."),
        QStringLiteral("FILE..."));

    if (!parser.parse(arguments)) {
        printUsageError(parser.errorText());
        return 2;
    }
    if (parser.isSet(helpOption)) {
        // The usage line names the program, not the path it was started by.
        QString help = parser.helpText();
        if (!arguments.isEmpty())
            help.replace(QStringLiteral("Usage: ") + arguments.constFirst(),
                         QStringLiteral("Usage: orvello-cli"));
        std::fputs(help.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(versionOption))
        parser.showVersion();

    if (!valuesAreGiven(arguments, delimiterOptions +
                                       QList<QCommandLineOption>{outputDirOption, jobsOption, timeLimitOption,
                                                                 quoteOption, spansOption, encodingOption,
                                                                 eolOption, filesFromOption, reportOption,
                                                                 tableOption, selectOption, matchOption}))
        return 2;

    BatchOptions options;
    int delimitersGiven = 0;
    for (int option = 0; option < delimiterOptions.size(); ++option) {
        if (parser.isSet(delimiterOptions[option])) {
            options.delimiterOption = option + 1;
            ++delimitersGiven;
        }
    }
    if (delimitersGiven > 1) {
        printError(QStringLiteral("orvello-cli: choose one delimiter option\nTry --help.\n"));
        return 2;
    }
    options.jobs = QThread::idealThreadCount();
    int timeLimitSeconds = 0;
    if (!readPositiveNumber(parser, jobsOption, options.jobs) ||
        !readPositiveNumber(parser, timeLimitOption, timeLimitSeconds))
        return 2;
    if (parser.isSet(timeLimitOption))
        options.timeLimit = std::chrono::seconds(timeLimitSeconds);
    if (!readOutputOptions(parser, rfc4180Option, quoteOption, spansOption, encodingOption, eolOption,
                           guardOption, options.output))
        return 2;
    options.ownDelimiter = parser.value(delimiterOption);
    options.outputToFolder = parser.isSet(outputDirOption);
    options.outputFolder = parser.value(outputDirOption);
    options.quiet = parser.isSet(quietOption);
    options.styleSheets = !parser.isSet(noStyleSheetsOption);
    if (parser.isSet(nullOption) && !parser.isSet(filesFromOption)) {
        printError(QStringLiteral("orvello-cli: --null goes with --files-from\nTry --help.\n"));
        return 2;
    }
    const QList<std::pair<QCommandLineOption, Destination>> destinations{{stdoutOption, Destination::Csv},
                                                                         {jsonOption, Destination::Json},
                                                                         {listOption, Destination::Listing}};
    int destinationsGiven = 0;
    for (const auto& [option, destination] : destinations) {
        if (parser.isSet(option)) {
            options.destination = destination;
            ++destinationsGiven;
        }
    }
    if (destinationsGiven > 1) {
        printUsageError(QStringLiteral("choose one of --stdout, --json and --list"));
        return 2;
    }
    if (options.destination != Destination::Files && parser.value(reportOption) == QLatin1String("-")) {
        printUsageError(QStringLiteral("--report - would mix the report into the tables on standard output"));
        return 2;
    }
    std::optional<QSet<std::size_t>> tableNumbers;
    if (parser.isSet(tableOption) && !(tableNumbers = readTableNumbers(parser.value(tableOption))))
        return 2;
    if (parser.isSet(selectOption)) {
        options.selector = parser.value(selectOption);
        std::string whyNot;
        if (!CssSelector::parse(options.selector.toStdString(), &whyNot)) {
            printUsageError(
                QStringLiteral("--select: \"%1\" %2").arg(options.selector, QString::fromStdString(whyNot)));
            return 2;
        }
    }
    std::optional<QRegularExpression> pattern;
    if (parser.isSet(matchOption)) {
        pattern.emplace(parser.value(matchOption), QRegularExpression::UseUnicodePropertiesOption);
        if (!pattern->isValid()) {
            printUsageError(QStringLiteral("--match: \"%1\" is not a valid regular expression: %2")
                                .arg(parser.value(matchOption), pattern->errorString()));
            return 2;
        }
        pattern->optimize();
    }
    const int standardInputNames = static_cast<int>(parser.positionalArguments().count(QStringLiteral("-")));
    if (standardInputNames > 0 && parser.values(filesFromOption).contains(QStringLiteral("-"))) {
        printUsageError(
            QStringLiteral("standard input cannot be both an input (-) and a list (--files-from -)"));
        return 2;
    }

    // A decoded argument that is none of the given ones lost bytes that are not valid UTF-8.
    const QSet<QByteArray> givenArguments(argumentBytes.cbegin(), argumentBytes.cend());
    QList<NamedInput> namedInputs;
    // Standard input and pipes are read before anything else, once each.
    std::vector<FileDescriptor> readOnce;
    QString standardInputPath;
    for (const QString& argument : parser.positionalArguments()) {
        const bool standardInput = argument == QLatin1String("-");
        if (!standardInput && !isPipe(argument)) {
            namedInputs.append({argument, givenArguments.contains(argument.toUtf8())});
            continue;
        }
        if (standardInput && !standardInputPath.isEmpty()) {
            namedInputs.append({standardInputPath, true});
            continue;
        }
        FileDescriptor source;
        if (!standardInput)
            source.reset(::open(QFile::encodeName(argument).constData(), O_RDONLY | O_CLOEXEC));
        if (!standardInput && !source.isOpen()) {
            printError(QStringLiteral("orvello-cli: %1: %2\n")
                           .arg(argument, QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
        std::optional<FileDescriptor> content =
            readIntoMemory(standardInput ? STDIN_FILENO : source.get(), argument);
        if (!content)
            return 1;
        const QString path = QStringLiteral("/proc/self/fd/%1").arg(content->get());
        readOnce.push_back(std::move(*content));
        options.displayNames.insert(path, argument);
        // A process substitution's pipe (`<(curl -s URL)`, /dev/fd/63) has no folder to write
        // beside: its CSV files are named as standard input's.
        const QString pipeFolder = QFileInfo(argument).absolutePath();
        const bool unnamedPipe =
            pipeFolder == QLatin1String("/dev/fd") || pipeFolder.startsWith(QLatin1String("/proc/"));
        options.outputNames.insert(path, standardInput || unnamedPipe
                                             ? QDir::current().filePath(QStringLiteral("stdin"))
                                             : QFileInfo(argument).absoluteFilePath());
        if (standardInput) {
            standardInputPath = path;
            options.standardInputs.insert(path);
        }
        namedInputs.append({path, true});
    }
    for (const QString& listPath : parser.values(filesFromOption)) {
        const std::optional<QList<QByteArray>> names = readNameList(listPath, parser.isSet(nullOption));
        if (!names)
            return 2;
        for (const QByteArray& name : *names) {
            const QString decoded = QString::fromUtf8(name);
            namedInputs.append({decoded, decoded.toUtf8() == name});
        }
    }
    ReportFile reportFile;
    if (parser.isSet(reportOption) && !reportFile.open(parser.value(reportOption)))
        return 2;

    QtEventPump events;
    ConsoleRunView view(options, events, reportFile);
    // The run takes full paths, as the window's list holds them. A folder stands for all its
    // files and those of its subfolders, as when it is dropped on the window's list.
    LeftOut leftOut;
    bool inputsLeftOut = false;
    for (const NamedInput& input : std::as_const(namedInputs)) {
        const QString path = QFileInfo(input.name).absoluteFilePath();
        if (!input.validName) {
            LeftOut invalidName;
            invalidName.invalidNames = 1;
            leftOut += invalidName;
            inputsLeftOut = true;
            reportFile.addBefore(options.inputs.size(), reportLine(path, {leftOutMessage(invalidName)}));
            continue;
        }
        // Messages and JSON lines name each input as it was named: a folder's files below the
        // folder's name.
        if (!options.displayNames.contains(path))
            options.displayNames.insert(path, input.name);
        if (!isFolder(path)) {
            options.inputs << path;
            continue;
        }
        view.setCurrentInput(path);
        const qsizetype firstFile = options.inputs.size();
        Procedure procedure(view, FolderInputLocation);
        const QDir named(input.name);
        leftOut += addFolderTreeFiles(
            path, QStringLiteral("*.*"), events, view, procedure, {100, 102}, [&](const QStringList& paths) {
                options.inputs << paths;
                for (const QString& file : paths)
                    options.displayNames.insert(
                        file, QDir::cleanPath(named.filePath(QDir(path).relativeFilePath(file))));
            });
        const QStringList errors = view.takeErrors();
        if (!errors.isEmpty())
            reportFile.addBefore(firstFile, reportLine(path, errors));
    }
    const QString leftOutText = leftOutMessage(leftOut);
    if (!leftOutText.isEmpty() && !options.quiet) {
        for (const QString& line : leftOutText.split(u'\r'))
            printError(QStringLiteral("orvello-cli: ") + line + QLatin1Char('\n'));
    }
    const std::unique_ptr<HtmlDocumentLoader> documents = createDocumentLoader(options);
    Converter converter(*documents, view, events);
    if (tableNumbers || pattern || !options.selector.isEmpty()) {
        converter.setTablePicker([&](const TableSet& tables, std::size_t table) {
            return (!tableNumbers || tableNumbers->contains(table + 1)) &&
                   (options.selector.isEmpty() || tables.isSelected(table)) &&
                   (!pattern || pattern->match(tableText(tables, table)).hasMatch());
        });
    }
    std::optional<TableStream> stream;
    if (options.destination != Destination::Files) {
        const TableStream::Form form = options.destination == Destination::Csv ? TableStream::Form::Csv
                                       : options.destination == Destination::Json
                                           ? TableStream::Form::Json
                                           : TableStream::Form::Listing;
        stream.emplace(STDOUT_FILENO, form,
                       [&](const QString& input) { return options.displayNameOf(input); });
        converter.setTableStream(&*stream);
    }
    ConversionRun run(view, converter, view);
    run.PushButton2_Click();
    bool streamFailed = false;
    if (stream) {
        const std::optional<RuntimeError> failure = failureOf([&] { stream->finish(); });
        if (failure) {
            printError(QStringLiteral("orvello-cli: cannot write standard output: %1\n")
                           .arg(QString::fromLocal8Bit(std::strerror(failure->systemError()))));
            streamFailed = true;
        }
    }
    view.finishReport();

    if (view.lastMessage() == QLatin1String(NoFilesMessage))
        return 2;
    if (view.lastMessage() == QLatin1String(MissingFolderMessage) || view.reportCount() > 0 ||
        inputsLeftOut || reportFile.failed() || streamFailed)
        return 1;
    return 0;
}

} // namespace orvello
