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
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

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
    return PrefetchingDocumentLoader::overParserProcesses(
        std::clamp<qsizetype>(options.inputs.size(), 1, options.jobs), limitsFor);
}

void printError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// The window's face for a run without a window: options from the command line, progress on a
// terminal, messages and error reports on standard error.
class ConsoleRunView : public RunView, public ErrorReporter
{
public:
    ConsoleRunView(const BatchOptions& options, EventPump& events)
        : m_options(options), m_events(events), m_terminal(::isatty(STDERR_FILENO) == 1)
    {}

    int entryCount() const override { return static_cast<int>(m_options.inputs.size()); }
    QString entryText(int index) const override
    {
        if (index < 1 || index > m_options.inputs.size())
            throw RuntimeError::withNumber(InvalidProcedureCall);
        m_currentInput = m_options.inputs[index - 1];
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
        if (summary.charactersReplaced == 0)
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

    void report(const QString& location, int line, const QString& description) override
    {
        ++m_reportCount;
        clearProgressLine();
        QString text = errorReportText(location, line, description);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        printError(m_currentInput + QStringLiteral(":\n") + text + QStringLiteral("\n\n"));
    }

    // What the reports that follow are about, until the run names its own files.
    void setCurrentInput(const QString& input) { m_currentInput = input; }
    int reportCount() const { return m_reportCount; }
    const QString& lastMessage() const { return m_lastMessage; }

private:
    void clearProgressLine()
    {
        if (m_progressShown)
            printError(QStringLiteral("\r\033[K"));
        m_progressShown = false;
    }

    const BatchOptions& m_options;
    EventPump& m_events;
    const bool m_terminal;
    mutable QString m_currentInput;
    int m_progressValue = 0;
    bool m_progressShown = false;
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
    parser.addOptions({quoteOption, spansOption, encodingOption, eolOption, guardOption, rfc4180Option});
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

    QtEventPump events;
    ConsoleRunView view(options, events);
    // The run takes full paths, as the window's list holds them. A folder stands for all its
    // files and those of its subfolders, as when it is dropped on the window's list.
    LeftOut leftOut;
    // A decoded argument that is none of the given ones lost bytes that are not valid UTF-8.
    const QSet<QByteArray> givenArguments(argumentBytes.cbegin(), argumentBytes.cend());
    bool inputsLeftOut = false;
    for (const QString& input : parser.positionalArguments()) {
        if (!givenArguments.contains(input.toUtf8())) {
            ++leftOut.invalidNames;
            inputsLeftOut = true;
            continue;
        }
        const QString path = QFileInfo(input).absoluteFilePath();
        if (!isFolder(path)) {
            options.inputs << path;
            continue;
        }
        view.setCurrentInput(path);
        Procedure procedure(view, FolderInputLocation);
        leftOut += addFolderTreeFiles(path, QStringLiteral("*.*"), events, view, procedure, {100, 102},
                                      [&](const QStringList& paths) { options.inputs << paths; });
    }
    const QString leftOutText = leftOutMessage(leftOut);
    if (!leftOutText.isEmpty()) {
        for (const QString& line : leftOutText.split(u'\r'))
            printError(QStringLiteral("orvello-cli: ") + line + QLatin1Char('\n'));
    }
    const std::unique_ptr<HtmlDocumentLoader> documents = createDocumentLoader(options);
    Converter converter(*documents, view, events);
    ConversionRun run(view, converter, view);
    run.PushButton2_Click();

    if (view.lastMessage() == QLatin1String(NoFilesMessage))
        return 2;
    if (view.lastMessage() == QLatin1String(MissingFolderMessage) || view.reportCount() > 0 || inputsLeftOut)
        return 1;
    return 0;
}

} // namespace orvello
