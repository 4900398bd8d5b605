#include "batchcommand.h"

#include "conversionrun.h"
#include "converter.h"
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
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>

namespace orvello {

namespace {

const QString FolderInputLocation = QStringLiteral("in Kestrin2021/08/31.BatchCommand.AddFolder ");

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
        std::clamp<qsizetype>(options.inputs.size(), 1, options.jobs), limitsFor);
    loader->applyStyleSheets(options.styleSheets);
    return loader;
}

void printError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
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
    void fileConverted(const QString& inputPath, const ConversionSummary& summary) override
    {
        m_reportFile.add(m_currentEntry,
                         reportLine(inputPath, takeErrors(), summary.tablesFound, summary.filesWritten));
        if (summary.charactersReplaced == 0 || m_options.quiet)
            return;
        clearProgressLine();
        const QString encoding =
            m_options.output.encoding.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0
                ? QStringLiteral("the system's character set")
                : m_options.output.encoding;
        printError(QStringLiteral("%1: %2 %3 cannot be written in %4 and became \"?\"\n")
                       .arg(inputPath)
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
        clearProgressLine();
        printError(QStringLiteral("orvello-cli: ") + text + QLatin1Char('\n'));
    }
    void processPendingEvents() override { m_events.processPendingEvents(); }

    // Reports wait until their input is done: one kind of error met by many of its tables (a
    // full disk) is said once, with their count.
    void report(const QString& location, int line, const QString& description) override
    {
        ++m_reportCount;
        QString text = errorReportText(location, line, description);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        const auto same = std::ranges::find(m_errors, text, &SameReports::text);
        if (same != m_errors.end())
            ++same->count;
        else
            m_errors.append({text, 1});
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
                text += QStringLiteral("\n(%1 tables of this file met this error)").arg(reports.count);
            texts << text;
            if (m_options.quiet)
                continue;
            clearProgressLine();
            printError(m_currentInput + QStringLiteral(":\n") + text + QStringLiteral("\n\n"));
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
            m_reportFile.add(entry, reportLine(m_options.inputs[entry], {m_lastMessage}));
        m_reportFile.finish();
    }
    int reportCount() const { return m_reportCount; }
    const QString& lastMessage() const { return m_lastMessage; }

private:
    // One report text and how often it was made about the current input.
    struct SameReports
    {
        QString text;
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
    const QCommandLineOption noStyleSheetsOption(
        QStringLiteral("no-style-sheets"),
        QStringLiteral("Read pages with their style attributes only, as if they had no style sheets "
                       "(default: their style elements and local linked sheets apply)."));
    parser.addOptions({quoteOption, spansOption, encodingOption, eolOption, guardOption, rfc4180Option,
                       noStyleSheetsOption});
    parser.addOptions({filesFromOption, nullOption, reportOption, quietOption});
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("HTML files to convert; a folder stands for every file in it and "
                       "in its subfolders."),
        QStringLiteral("FILE..."));

    if (!parser.parse(arguments)) {
        printError(QStringLiteral("orvello-cli: ") + parser.errorText() + QStringLiteral("\nTry --help.\n"));
        return 2;
    }
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        parser.showVersion();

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

    // A decoded argument that is none of the given ones lost bytes that are not valid UTF-8.
    const QSet<QByteArray> givenArguments(argumentBytes.cbegin(), argumentBytes.cend());
    QList<NamedInput> namedInputs;
    for (const QString& argument : parser.positionalArguments())
        namedInputs.append({argument, givenArguments.contains(argument.toUtf8())});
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
        if (!isFolder(path)) {
            options.inputs << path;
            continue;
        }
        view.setCurrentInput(path);
        const qsizetype firstFile = options.inputs.size();
        Procedure procedure(view, FolderInputLocation);
        leftOut += addFolderTreeFiles(path, QStringLiteral("*.*"), events, view, procedure, {100, 102},
                                      [&](const QStringList& paths) { options.inputs << paths; });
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
    ConversionRun run(view, converter, view);
    run.PushButton2_Click();
    view.finishReport();

    if (view.lastMessage() == QLatin1String(NoFilesMessage))
        return 2;
    if (view.lastMessage() == QLatin1String(MissingFolderMessage) || view.reportCount() > 0 ||
        inputsLeftOut || reportFile.failed())
        return 1;
    return 0;
}

} // namespace orvello
