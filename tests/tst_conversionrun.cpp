/*
 * Tests the run behind the convert button, driving a real Converter and ConversionRun through a
 * fake window that logs, in order, every pointer change, progress value and text, event pass,
 * message, load and report into one shared list. RunFixture hands the engine hand-built documents;
 * LookAheadFixture writes real HTML files and parses them through a PrefetchingDocumentLoader, so
 * files are loaded ahead of their turn. Tests change the list, options or files from the view's
 * event hook, which the run calls once per file after showing its progress and before loading it,
 * so they can check what is read once per run and what is read for each file.
 */
#include "conversionrun.h"
#include "converter.h"
#include "fakedocuments.h"
#include "prefetchingdocumentloader.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <functional>
#include <set>

using namespace orvello;

namespace {

const QString RunLocation = QStringLiteral("in Kestrin2021/08/31.Form1.PushButton2_Click ");

// The main window as the run sees it; records what the run shows, in order, in `log`.
class FakeRunView : public RunView
{
public:
    // Keeps a reference to the fixture's log, so the log must outlive the view; the fixtures
    // declare it first.
    explicit FakeRunView(QStringList& log) : m_log(log) {}

    int entryCount() const override { return static_cast<int>(entries.size()); }
    // Entries are 1-based: index 1 is entries[0], and 0 or anything past the count throws
    // InvalidProcedureCall.
    QString entryText(int index) const override
    {
        if (index < 1 || index > entries.size())
            throw RuntimeError::withNumber(InvalidProcedureCall);
        return entries[index - 1];
    }
    // An option counts as selected only if it is in `options`; the default {1, 6} gives a comma
    // delimiter and output beside each input, as the test data below shows.
    bool isOptionSelected(int option) const override { return options.count(option) > 0; }
    QString text1() const override { return ownDelimiter; }
    QString text2() const override { return outputFolder; }
    OutputOptions outputOptions() const override { return output; }
    // Records a one-line summary per converted file and, in convertedAt, how long the log was at
    // that moment, so a test can check which loads came before the summary.
    void fileConverted(const QString& inputPath, const ConversionSummary& summary) override
    {
        converted << QStringLiteral("%1: %2 tables, %3 files, %4 replaced")
                         .arg(QFileInfo(inputPath).fileName())
                         .arg(summary.tablesFound)
                         .arg(summary.filesWritten.size())
                         .arg(summary.charactersReplaced);
        convertedAt << m_log.size();
    }
    void setProgressValue(int value) override
    {
        progressValues << value;
        m_log << QStringLiteral("value %1").arg(value);
    }
    void setProgressText(const QString& text) override
    {
        progressTexts << text;
        m_log << QStringLiteral("text ") + text;
    }
    // Reports the last pointer set, or DefaultPointer before any, so a test can see that the run
    // put the pointer back.
    int mousePointer() const override { return pointers.isEmpty() ? DefaultPointer : pointers.last(); }
    void setMousePointer(int pointer) override
    {
        pointers << pointer;
        m_log << QStringLiteral("pointer %1").arg(pointer);
    }
    void showMessage(const QString& text) override
    {
        messages << text;
        m_log << QStringLiteral("message ") + text;
    }
    // The run's only mid-run hook: duringEvents lets a test change entries, options or files while
    // the run is going, at the same spot in each file's turn.
    void processPendingEvents() override
    {
        ++eventsProcessed;
        m_log << QStringLiteral("events");
        if (duringEvents)
            duringEvents();
    }

    QStringList entries;
    std::set<int> options{1, 6};
    QString ownDelimiter;
    QString outputFolder;
    OutputOptions output;
    std::function<void()> duringEvents;

    QList<int> progressValues;
    QStringList progressTexts;
    QList<int> pointers;
    QStringList messages;
    QStringList converted;
    // Index n holds the log length when file n+1 reached fileConverted; log.mid(0, that) is
    // everything logged before it.
    QList<qsizetype> convertedAt; // the log's length then
    int eventsProcessed = 0;

private:
    QStringList& m_log;
};

// Logs every load into the shared log, so that the order of what the run shows and converts is visible.
class LoggingLoader : public test::FakeDocumentLoader
{
public:
    LoggingLoader(const test::CountingEventPump& events, QStringList& log)
        : FakeDocumentLoader(events), m_log(log)
    {}
    // Logs the path as given, whereas ParsingLoader logs only the file name.
    std::unique_ptr<HtmlDocument> load(const QString& path) override
    {
        m_log << QStringLiteral("load ") + path;
        return FakeDocumentLoader::load(path);
    }

private:
    QStringList& m_log;
};

// Parses in this process and logs each load into the shared log.
class ParsingLoader : public HtmlDocumentLoader
{
public:
    explicit ParsingLoader(QStringList& log) : m_log(log) {}
    std::unique_ptr<HtmlDocument> createEmpty() override { return m_parse.createEmpty(); }
    std::unique_ptr<HtmlDocument> load(const QString& path) override
    {
        m_log << QStringLiteral("load ") + QFileInfo(path).fileName();
        return m_parse.load(path);
    }

private:
    QStringList& m_log;
    InProcessDocumentLoader m_parse;
};

// Two parsing loaders that log into the same list, handed to the PrefetchingDocumentLoader in
// LookAheadFixture.
std::vector<std::unique_ptr<HtmlDocumentLoader>> parsingLoaders(QStringList& log)
{
    std::vector<std::unique_ptr<HtmlDocumentLoader>> loaders;
    for (int loader = 0; loader < 2; ++loader)
        loaders.push_back(std::make_unique<ParsingLoader>(log));
    return loaders;
}

// Logs every error report into the shared log.
class LoggingReporter : public ErrorReporter
{
public:
    explicit LoggingReporter(QStringList& log) : m_log(log) {}
    // Logs the line and description and drops the location, so log comparisons stay independent of
    // the temporary folder's path.
    void report(const QString&, int line, const QString& description) override
    {
        m_log << QStringLiteral("report %1 %2").arg(line).arg(description);
    }

private:
    QStringList& m_log;
};

} // namespace

// A run over a fake window whose files load ahead of their turn, as the program's own do: real
// files, parsed in this process.
class LookAheadFixture
{
public:
    // Members are built in declaration order, not initializer order: folder and log come first,
    // and each later member is built after those it takes by reference, so moving a declaration
    // can hand one an unbuilt object.
    LookAheadFixture()
        : view(log), documents(parsingLoaders(log)), reporter(log), converter(documents, reporter, events),
          run(view, converter, reporter)
    {}

    QString addInput(const QString& name, const QByteArray& html)
    {
        const QString path = folder.filePath(name);
        test::writeFile(path, html);
        view.entries << path;
        return path;
    }
    // Only the load lines, in order; with look-ahead these show how many times each file was
    // actually read.
    QStringList loads() const { return log.filter(QRegularExpression(QStringLiteral("^load "))); }

    QTemporaryDir folder;
    QStringList log;
    FakeRunView view;
    test::CountingEventPump events;
    PrefetchingDocumentLoader documents;
    LoggingReporter reporter;
    Converter converter;
    ConversionRun run;
};

// Wraps the text in a one-cell table; the text goes in raw, so it may itself hold HTML or escaped
// markup.
QByteArray tableOf(const QByteArray& text)
{
    return "<table><tr><td>" + text + "</td></tr></table>";
}

// A run over a fake window and a real engine whose documents are built by hand; every input
// holds one table with the cells "a" and "b".
class RunFixture
{
public:
    // Same construction order rule as LookAheadFixture: log before view and documents, events
    // before converter, converter before run.
    RunFixture()
        : view(log), documents(events, log), converter(documents, reporter, events),
          run(view, converter, reporter)
    {
        // Paths not in `files`, such as /nowhere entries, load as empty documents without a
        // report, so long lists can run with no files on disk; failingFileDoesNotEndTheRun turns
        // this off.
        documents.anyPathLoadsEmpty = true;
    }

    QString addInput(const QString& relativePath)
    {
        const QString path = folder.path() + QLatin1Char('/') + relativePath;
        // Creates the parent folders so nested inputs like in/report.htm can be written and the
        // output folder checks see a real folder.
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        QFile(path).open(QIODevice::WriteOnly); // there for real; its tables come from the fake
        // The fake serves one table with cells "a" and "b" for this path, which is why most
        // outputs below are "a,b\r\n".
        documents.files.insert(path, {test::tableSetOf({{{"a", "b"}}})});
        view.entries << path;
        return path;
    }
    QString pathOf(const QString& relativePath) const
    {
        return folder.path() + QLatin1Char('/') + relativePath;
    }

    QTemporaryDir folder;
    QStringList log;
    FakeRunView view;
    test::CountingEventPump events;
    LoggingLoader documents;
    test::RecordingReporter reporter;
    Converter converter;
    ConversionRun run;
};

class ConversionRunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // setlocale returns null when C.UTF-8 is not available, and then the plain C locale is set
        // instead; either way every test runs under a fixed C library locale.
        if (!std::setlocale(LC_ALL, "C.UTF-8"))
            std::setlocale(LC_ALL, "C");
    }

    void emptyListEndsTheRun()
    {
        RunFixture fixture;
        // With no entries the run only shows its message: no pointer change, no progress and no
        // load reach the log.
        fixture.run.PushButton2_Click();
        QCOMPARE(fixture.log, QStringList{QStringLiteral("message You forgot to add csv files.")});
        QVERIFY(!fixture.run.isBusy());
    }

    void outputFolderIsChecked_data()
    {
        QTest::addColumn<std::set<int>>("options");
        QTest::addColumn<QString>("folderText"); // relative to the temporary folder; "-" for an empty text
        QTest::addColumn<bool>("runs");

        // Option 7 needs the folder text to name an existing folder; a missing path, a file or an
        // empty text stops the run.
        QTest::newRow("chosen folder missing") << std::set<int>{1, 7} << "missing" << false;
        QTest::newRow("chosen folder is a file") << std::set<int>{1, 7} << "in/report.htm" << false;
        QTest::newRow("chosen folder empty") << std::set<int>{1, 7} << "-" << false;
        QTest::newRow("chosen folder exists") << std::set<int>{1, 7} << "in" << true;
        // With option 6 the folder text is not checked, even when it names nothing.
        QTest::newRow("own folder ignores the folder text") << std::set<int>{1, 6} << "missing" << true;
        // With neither 6 nor 7 the folder text is still checked, so a missing folder stops the run
        // although output goes beside the input.
        QTest::newRow("no output option, folder missing") << std::set<int>{1} << "missing" << false;
        QTest::newRow("no output option, folder exists") << std::set<int>{1} << "in" << true;
    }

    void outputFolderIsChecked()
    {
        QFETCH(std::set<int>, options);
        QFETCH(QString, folderText);
        QFETCH(bool, runs);
        RunFixture fixture;
        const QString input = fixture.addInput(QStringLiteral("in/report.htm"));
        fixture.view.options = options;
        fixture.view.outputFolder = folderText == QLatin1String("-") ? QString() : fixture.pathOf(folderText);
        fixture.run.PushButton2_Click();

        if (runs) {
            QCOMPARE(fixture.documents.loadedPaths, QStringList{input});
            QCOMPARE(fixture.view.messages, QStringList{QStringLiteral("Done.")});
        } else {
            // A refused run logs only the message: no pointer, progress or load, and isBusy is
            // cleared again.
            QCOMPARE(fixture.log, QStringList{QStringLiteral(
                                      "message Folder does not exist. Please select another folder.")});
        }
        QVERIFY(!fixture.run.isBusy());
    }

    void progressShowsEachFileBeforeItsConversion_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QList<int>>("values");

        // Each value is file / count * 100 rounded down: for seven files 1/7 gives 14.28 and so
        // 14, 3/7 gives 42.86 and so 42, and the last file always reaches 100.
        QTest::newRow("one") << 1 << QList<int>{100};
        QTest::newRow("three") << 3 << QList<int>{33, 66, 100};
        QTest::newRow("five") << 5 << QList<int>{20, 40, 60, 80, 100};
        QTest::newRow("seven") << 7 << QList<int>{14, 28, 42, 57, 71, 85, 100};
    }

    void progressShowsEachFileBeforeItsConversion()
    {
        QFETCH(int, files);
        QFETCH(QList<int>, values);
        RunFixture fixture;
        // Per file the order is value, text, event pass, load; after the last file the pointer and
        // progress are reset before "Done." is shown.
        QStringList expected{QStringLiteral("pointer 11")};
        for (int file = 1; file <= files; ++file) {
            const QString input = fixture.addInput(QStringLiteral("in/f%1.htm").arg(file));
            expected << QStringLiteral("value %1").arg(values[file - 1])
                     << QStringLiteral("text Processing: f%1.htm").arg(file) << QStringLiteral("events")
                     << QStringLiteral("load ") + input;
        }
        expected << QStringLiteral("pointer 0") << QStringLiteral("value 0")
                 << QStringLiteral("text Progress Bar") << QStringLiteral("message Done.");
        fixture.run.PushButton2_Click();
        QCOMPARE(fixture.log, expected);
        QCOMPARE(fixture.reporter.reports.size(), 0);
        QVERIFY(!fixture.run.isBusy());
    }

    // i / count * 100 in double precision: 29 / 100 * 100 is just below 29.
    void progressValueIsRoundedDownInDoublePrecision()
    {
        RunFixture fixture;
        for (int file = 1; file <= 100; ++file)
            fixture.view.entries << QStringLiteral("/nowhere/f.htm");
        fixture.run.PushButton2_Click();
        // 100 values, one per file, plus the value 0 set after the last file.
        QCOMPARE(fixture.view.progressValues.size(), 101);
        // Index 28 is file 29, whose 28.999... in double precision rounds down to 28, while file
        // 30 at index 29 gives exactly 30.
        QCOMPARE(fixture.view.progressValues[28], 28);
        QCOMPARE(fixture.view.progressValues[29], 30);
        QCOMPARE(fixture.view.progressValues[99], 100);
    }

    void delimiterFromTheOptions_data()
    {
        QTest::addColumn<std::set<int>>("options");
        QTest::addColumn<QString>("ownDelimiter");
        QTest::addColumn<QByteArray>("csv");

        // Options 1 to 5 choose comma, comma-space, semicolon, tab, or the own delimiter from
        // text1 taken as typed, spaces and all.
        QTest::newRow("comma") << std::set<int>{1} << "x" << QByteArray("a,b\r\n");
        QTest::newRow("comma-space") << std::set<int>{2} << "x" << QByteArray("a, b\r\n");
        QTest::newRow("semicolon") << std::set<int>{3} << "x" << QByteArray("a;b\r\n");
        QTest::newRow("tab") << std::set<int>{4} << "x" << QByteArray("a\tb\r\n");
        QTest::newRow("other, untrimmed") << std::set<int>{5} << " | " << QByteArray("a | b\r\n");
        QTest::newRow("other, empty") << std::set<int>{5} << "" << QByteArray("ab\r\n");
        // With no delimiter option, or an empty own delimiter, the cells are joined with nothing
        // between them.
        QTest::newRow("none selected") << std::set<int>{} << "x" << QByteArray("ab\r\n");
        // The lowest selected option decides, so with 3 and 5 the semicolon wins and the own
        // delimiter is ignored.
        QTest::newRow("first selected decides") << std::set<int>{3, 5} << "x" << QByteArray("a;b\r\n");
    }

    void delimiterFromTheOptions()
    {
        QFETCH(std::set<int>, options);
        QFETCH(QString, ownDelimiter);
        QFETCH(QByteArray, csv);
        RunFixture fixture;
        fixture.addInput(QStringLiteral("report.htm"));
        fixture.view.options = options;
        // Option 6 is added to every row so the output lands beside the input as report_1.csv.
        fixture.view.options.insert(6);
        fixture.view.ownDelimiter = ownDelimiter;
        fixture.run.PushButton2_Click();
        QCOMPARE(test::readAll(fixture.pathOf(QStringLiteral("report_1.csv"))), csv);
    }

    void delimiterIsFixedForTheWholeRun()
    {
        RunFixture fixture;
        fixture.addInput(QStringLiteral("one.htm"));
        fixture.addInput(QStringLiteral("two.htm"));
        // The options switch to semicolon at the very first event pass, yet the second file is
        // still written with commas, so the delimiter is read only once, before any event pass.
        fixture.view.duringEvents = [&] { fixture.view.options = {3, 6}; };
        fixture.run.PushButton2_Click();
        QCOMPARE(test::readAll(fixture.pathOf(QStringLiteral("two_1.csv"))), QByteArray("a,b\r\n"));
    }

    void outputBasePaths_data()
    {
        QTest::addColumn<std::set<int>>("options");
        QTest::addColumn<QString>("folderText"); // relative to the temporary folder
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");

        QTest::newRow("own folder") << std::set<int>{1, 6} << ""
                                    << "in/report.htm"
                                    << "in/report_1.csv";
        // Only the last extension is replaced: data.backup.html becomes data.backup_1.csv; a name
        // with no extension just gets _1.csv.
        QTest::newRow("own folder, last extension only") << std::set<int>{1, 6} << ""
                                                         << "in/data.backup.html"
                                                         << "in/data.backup_1.csv";
        QTest::newRow("own folder, no extension") << std::set<int>{1, 6} << ""
                                                  << "in/README"
                                                  << "in/README_1.csv";
        QTest::newRow("chosen folder") << std::set<int>{1, 7} << "out"
                                       << "in/report.htm"
                                       << "out/report_1.csv";
        // Repeated trailing separators in the folder text still give a single separator before the
        // file name.
        QTest::newRow("chosen folder with separators") << std::set<int>{1, 7} << "out//"
                                                       << "in/report.htm"
                                                       << "out/report_1.csv";
        // When both 6 and 7 are selected the chosen folder wins; with neither, output goes beside
        // the input.
        QTest::newRow("both selected: chosen folder") << std::set<int>{1, 6, 7} << "out"
                                                      << "in/report.htm"
                                                      << "out/report_1.csv";
        QTest::newRow("none selected: own folder") << std::set<int>{1} << "out"
                                                   << "in/report.htm"
                                                   << "in/report_1.csv";
    }

    void outputBasePaths()
    {
        QFETCH(std::set<int>, options);
        QFETCH(QString, folderText);
        QFETCH(QString, input);
        QFETCH(QString, output);
        RunFixture fixture;
        // The out folder exists in every row, so rows that still write beside the input show the
        // folder text being ignored, not rejected.
        QVERIFY(QDir(fixture.folder.path()).mkdir(QStringLiteral("out")));
        fixture.addInput(input);
        fixture.view.options = options;
        fixture.view.outputFolder = fixture.pathOf(folderText);
        fixture.run.PushButton2_Click();
        QCOMPARE(fixture.reporter.reports.size(), 0);
        QCOMPARE(test::readAll(fixture.pathOf(output)), QByteArray("a,b\r\n"));
    }

    void outputFolderIsReadForEachFile()
    {
        RunFixture fixture;
        QVERIFY(QDir(fixture.folder.path()).mkdir(QStringLiteral("first")));
        QVERIFY(QDir(fixture.folder.path()).mkdir(QStringLiteral("second")));
        fixture.addInput(QStringLiteral("one.htm"));
        fixture.addInput(QStringLiteral("two.htm"));
        fixture.view.options = {1, 7};
        fixture.view.outputFolder = fixture.pathOf(QStringLiteral("first"));
        // Events are processed before a file's base path is formed: the change applies to that file.
        fixture.view.duringEvents = [&] {
            // Event pass 2 belongs to the second file, so only two.htm should follow the changed
            // folder.
            if (fixture.view.eventsProcessed == 2)
                fixture.view.outputFolder = fixture.pathOf(QStringLiteral("second"));
        };
        fixture.run.PushButton2_Click();
        QVERIFY(QFile::exists(fixture.pathOf(QStringLiteral("first/one_1.csv"))));
        QVERIFY(QFile::exists(fixture.pathOf(QStringLiteral("second/two_1.csv"))));
    }

    // The output options are read for each file: a change during the run applies from the next
    // file. What each file came to reaches the view as soon as it is converted.
    void outputOptionsAndSummaryForEachFile()
    {
        RunFixture fixture;
        const QString first = fixture.addInput(QStringLiteral("one.htm"));
        const QString second = fixture.addInput(QStringLiteral("two.htm"));
        // The second file gets two tables, one of them empty, yet the summary shows one file
        // written: the empty table writes none.
        fixture.documents.files[second].tables = test::tableSetOf({{{"caf\u00e9 \u20ac", "x"}}, {}});
        fixture.view.output.encoding = QStringLiteral("ISO-8859-1");
        fixture.view.duringEvents = [&] {
            // Set at the second file's event pass, before its conversion; the first file is
            // already written without quotes.
            if (fixture.view.eventsProcessed == 2)
                fixture.view.output.quoting = Quoting::Always;
        };
        fixture.run.PushButton2_Click();
        QCOMPARE(fixture.reporter.reports.size(), 0);
        QCOMPARE(test::readAll(fixture.pathOf(QStringLiteral("one_1.csv"))), QByteArray("a,b\r\n"));
        QCOMPARE(test::readAll(fixture.pathOf(QStringLiteral("two_1.csv"))),
                 QByteArray("\"caf\xe9 ?\",\"x\"\r\n"));
        QCOMPARE(fixture.view.converted, (QStringList{"one.htm: 1 tables, 1 files, 0 replaced",
                                                      "two.htm: 2 tables, 1 files, 1 replaced"}));
        // The first file's summary comes after its load and before the next file's.
        const QStringList before = fixture.log.mid(0, fixture.view.convertedAt[0]);
        QVERIFY(before.contains(QStringLiteral("load ") + first));
        QVERIFY(!before.contains(QStringLiteral("load ") + second));
    }

    void secondClickDuringARunIsIgnored()
    {
        RunFixture fixture;
        fixture.addInput(QStringLiteral("one.htm"));
        fixture.addInput(QStringLiteral("two.htm"));
        bool busyDuringRun = true;
        fixture.view.duringEvents = [&] {
            // Stays true only if isBusy held at every event pass, that is, all through the run.
            busyDuringRun = busyDuringRun && fixture.run.isBusy();
            // A click from inside the run must start nothing: still two loads, one "Done." and a
            // single pointer set and reset.
            fixture.run.PushButton2_Click();
        };
        fixture.run.PushButton2_Click();
        QVERIFY(busyDuringRun);
        QCOMPARE(fixture.documents.loadedPaths.size(), 2);
        QCOMPARE(fixture.view.messages, QStringList{QStringLiteral("Done.")});
        QCOMPARE(fixture.view.pointers, (QList<int>{BusyPointer, DefaultPointer}));
        QVERIFY(!fixture.run.isBusy());

        fixture.view.duringEvents = nullptr;
        // Once the run is over a click works again, adding the two loads of a second full run.
        fixture.run.PushButton2_Click();
        QCOMPARE(fixture.documents.loadedPaths.size(), 4);
    }

    void everyEntryOfALongListIsConverted()
    {
        RunFixture fixture;
        // Five more entries than a signed 16-bit count can hold, so every index up to the last
        // must still be reached.
        const int entries = 32768 + 5;
        for (int entry = 1; entry <= entries; ++entry)
            fixture.view.entries << QStringLiteral("/nowhere/f%1.htm").arg(entry);
        fixture.run.PushButton2_Click();
        QCOMPARE(fixture.documents.loadedPaths.size(), entries);
        QCOMPARE(fixture.documents.loadedPaths.last(), QStringLiteral("/nowhere/f%1.htm").arg(entries));
        // The last file's progress, at index entries - 1, must reach 100.
        QCOMPARE(fixture.view.progressValues[entries - 1], 100);
        QCOMPARE(fixture.reporter.reports.size(), 0);
    }

    // The engine reports its own failures; the run goes on with the next entry.
    void failingFileDoesNotEndTheRun()
    {
        RunFixture fixture;
        fixture.documents.anyPathLoadsEmpty = false;
        // Added straight to the list with no file or fake entry, and with empty loading turned off
        // it fails to load; that failure is the one report.
        fixture.view.entries << fixture.pathOf(QStringLiteral("missing.htm"));
        fixture.addInput(QStringLiteral("good.htm"));
        fixture.run.PushButton2_Click();
        QCOMPARE(fixture.reporter.reports.size(), 1);
        QCOMPARE(fixture.reporter.reports[0].line, 102);
        QCOMPARE(test::readAll(fixture.pathOf(QStringLiteral("good_1.csv"))), QByteArray("a,b\r\n"));
        QCOMPARE(fixture.view.messages, QStringList{QStringLiteral("Done.")});
    }

    // An output whose earlier text was kept when its rewriting was stopped is reported at the
    // next run and left as it is, with its copy; the run goes on.
    void anOutputsKeptOldTextIsReportedAndLeftAlone()
    {
        RunFixture fixture;
        fixture.addInput(QStringLiteral("kept.htm"));
        fixture.addInput(QStringLiteral("good.htm"));
        const QString output = fixture.pathOf(QStringLiteral("kept_1.csv"));
        // Sets up the leftover state: the output holds "half" and the kept earlier text sits
        // beside it with the .orvello-old suffix.
        test::writeFile(output, "half");
        test::writeFile(output + QStringLiteral(".orvello-old"), "old");
        fixture.run.PushButton2_Click();
        QCOMPARE(fixture.reporter.reports.size(), 1);
        QCOMPARE(fixture.reporter.reports[0].line, 110);
        // The report's description must name the kept copy, printed on failure by QVERIFY2.
        QVERIFY2(fixture.reporter.reports[0].description.contains(output + QStringLiteral(".orvello-old")),
                 qPrintable(fixture.reporter.reports[0].description));
        // Neither file is touched, so nothing is lost, and good.htm after it is still converted.
        QCOMPARE(test::readAll(output), QByteArray("half"));
        QCOMPARE(test::readAll(output + QStringLiteral(".orvello-old")), QByteArray("old"));
        QCOMPARE(test::readAll(fixture.pathOf(QStringLiteral("good_1.csv"))), QByteArray("a,b\r\n"));
        QCOMPARE(fixture.view.messages, QStringList{QStringLiteral("Done.")});
    }

    // The files load ahead as the list stands at the start; the user then drags the last entry
    // up to second place. Each entry is converted at its turn, as the list stands then, from the
    // file loaded ahead under its path.
    void aListReorderedDuringTheRunConvertsEachEntryAtItsTurn()
    {
        LookAheadFixture fixture;
        for (const char* name : {"1", "2", "3", "4", "5"})
            fixture.addInput(QLatin1String(name) + QStringLiteral(".htm"), tableOf(name));
        fixture.view.duringEvents = [&] {
            // At the first event pass, during 1.htm's turn, the entry for 5.htm moves from the end
            // to second place.
            if (fixture.view.eventsProcessed == 1)
                fixture.view.entries.move(4, 1);
        };
        fixture.run.PushButton2_Click();

        // Progress follows the reordered list, so 5.htm is second though it was loaded ahead last.
        QCOMPARE(fixture.view.progressTexts,
                 (QStringList{"Processing: 1.htm", "Processing: 5.htm", "Processing: 2.htm",
                              "Processing: 3.htm", "Processing: 4.htm", "Progress Bar"}));
        for (const char* name : {"1", "2", "3", "4", "5"})
            QCOMPARE(test::readAll(fixture.folder.filePath(QLatin1String(name) + QStringLiteral("_1.csv"))),
                     QByteArray(name) + "\r\n");
        // Each file is loaded once, in the order the list had at the start, and its output comes
        // from that load even though its turn moved.
        QCOMPARE(fixture.loads(),
                 (QStringList{"load 1.htm", "load 2.htm", "load 3.htm", "load 4.htm", "load 5.htm"}));
        QVERIFY(fixture.log.filter(QStringLiteral("report ")).isEmpty());
    }

    // A load made ahead that failed, and a file removed after it was loaded ahead: each report
    // comes at its file's turn, in list order.
    void errorReportsComeAtEachFilesTurn()
    {
        LookAheadFixture fixture;
        const QString first = fixture.addInput(QStringLiteral("1.htm"), tableOf("1"));
        fixture.view.entries << fixture.folder.filePath(QStringLiteral("missing.htm"));
        fixture.addInput(QStringLiteral("3.htm"), tableOf("3"));
        const QString gone = fixture.addInput(QStringLiteral("gone.htm"), tableOf("gone"));
        fixture.view.duringEvents = [&] {
            if (fixture.view.eventsProcessed == 1)
                QVERIFY(QFile::remove(gone));
        };
        fixture.run.PushButton2_Click();

        // All four loads come ahead, right after the pointer change; missing.htm is reported only
        // at its own turn, and gone.htm is loaded again at its turn, where the removal is found
        // and reported.
        QCOMPARE(fixture.log, (QStringList{"pointer 11",
                                           "load 1.htm",
                                           "load missing.htm",
                                           "load 3.htm",
                                           "load gone.htm",
                                           "value 25",
                                           "text Processing: 1.htm",
                                           "events",
                                           "value 50",
                                           "text Processing: missing.htm",
                                           "events",
                                           "report 102 File not found",
                                           "value 75",
                                           "text Processing: 3.htm",
                                           "events",
                                           "value 100",
                                           "text Processing: gone.htm",
                                           "events",
                                           "load gone.htm",
                                           "report 102 File not found",
                                           "pointer 0",
                                           "value 0",
                                           "text Progress Bar",
                                           "message Done."}));
        QCOMPARE(test::readAll(fixture.folder.filePath(QStringLiteral("3_1.csv"))), QByteArray("3\r\n"));
        // Converting does not remove the input files.
        QVERIFY(QFile::exists(first));
    }

    // The first file's output replaces the second file after that was loaded ahead: the second
    // file is read again at its turn, as the first file's output.
    void anEarlierFilesOutputIsReadAtALaterFilesTurn()
    {
        LookAheadFixture fixture;
        // The cell holds escaped markup, so a.htm's output a_1.csv holds the plain text
        // <table><tr><td>fresh</table>, which parses as a table with the cell "fresh".
        fixture.addInput(QStringLiteral("a.htm"),
                         tableOf("&lt;table&gt;&lt;tr&gt;&lt;td&gt;fresh&lt;/table&gt;"));
        // This input is the very file a.htm's output will replace; its own content only matters if
        // the ahead-of-time load were used.
        fixture.addInput(QStringLiteral("a_1.csv"), tableOf("stale"));
        fixture.run.PushButton2_Click();

        QCOMPARE(test::readAll(fixture.folder.filePath(QStringLiteral("a_1_1.csv"))),
                 QByteArray("fresh\r\n"));
        // a_1.csv is loaded a second time at its turn, since a.htm's output replaced it, and that
        // second read gives a_1_1.csv the text "fresh".
        QCOMPARE(fixture.loads(), (QStringList{"load a.htm", "load a_1.csv", "load a_1.csv"}));
    }

    // Entries removed during a run: each failing statement is reported and the run carries on.
    void listEmptiedDuringTheRunIsReportedAndTheRunEnds()
    {
        RunFixture fixture;
        fixture.addInput(QStringLiteral("one.htm"));
        fixture.addInput(QStringLiteral("two.htm"));
        // The list is emptied at every event pass, from the first file's turn on.
        fixture.view.duringEvents = [&] { fixture.view.entries.clear(); };
        fixture.run.PushButton2_Click();

        QCOMPARE(fixture.reporter.reports.size(), 2);
        QCOMPARE(fixture.reporter.reports[0].location, RunLocation);
        QCOMPARE(fixture.reporter.reports[0].line, 110);
        QCOMPARE(fixture.reporter.reports[1].location, RunLocation);
        QCOMPARE(fixture.reporter.reports[1].line, 112);
        QCOMPARE(fixture.reporter.reports[1].description, QStringLiteral("Overflow"));
        QCOMPARE(fixture.view.messages, QStringList{QStringLiteral("Done.")});
        QCOMPARE(fixture.view.mousePointer(), int(DefaultPointer));
        QVERIFY(!fixture.run.isBusy());
    }
};

// Builds main with a core application and no GUI, running every private slot of ConversionRunTest.
QTEST_GUILESS_MAIN(ConversionRunTest)
#include "tst_conversionrun.moc"
