/*
 * Checks that WorkerDocumentLoader, which parses files in a separate orvello-parser process,
 * yields the same tables as InProcessDocumentLoader, and that the reply protocol refuses malformed
 * table arrays, whether they travel inline or in a memory file. A load returns a document still
 * "loading"; its answer is taken in only when the event loop runs, so each check pumps events
 * until readyState changes. One shared loader serves many files in turn, while tests that watch a
 * worker die, fail to start or get replaced make their own loaders. Test hooks are switched on in
 * initTestCase before any loader exists, so a file whose content is a hook word such as abort or
 * sleep meets the matching failure.
 */
#include "errorreport.h"
#include "eventpump.h"
#include "htmldocument.h"
#include "parserprotocol.h"
#include "testsupport.h"
#include "workerdocumentloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvello;
using namespace std::chrono_literals;

namespace {

// Blocks on events until the loader has delivered either tables or an error; it returns only once
// the document leaves "loading".
void waitUntilLoaded(const HtmlDocument& document)
{
    QtEventPump events;
    while (document.readyState() == QLatin1String("loading"))
        events.waitForEvents();
}

// The processes this thread has started and not yet reaped.
QSet<QByteArray> childProcesses()
{
    // The kernel lists children per thread, so this reads the file of the calling thread's id
    // rather than of the process.
    const QByteArray list = test::readAll(QStringLiteral("/proc/self/task/%1/children").arg(::gettid()));
    QSet<QByteArray> children;
    // The file ends in a space, so splitting "123 456 " gives an empty last piece, which is
    // dropped; the result is {"123", "456"}.
    for (const QByteArray& child : list.split(' '))
        if (!child.trimmed().isEmpty())
            children.insert(child.trimmed());
    return children;
}

// initTestCase checks that this file exists before any test runs.
QString workerPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orvello-parser"));
}

// A set with what the arrays must carry: nested order, rows without cells, empty cells,
// multi-byte text, spanning cells, a second row group, header cells, the tables' facts.
TableSet sampleTables()
{
    TableSet tables;
    // Table 0: no parent, with an id, a class and a two-line caption.
    tables.beginTable({NoTable, "prices", "wikitable sortable", "Größe\n2024"});
    tables.beginRow();
    // Cell 0: a header cell spanning 2 columns and 0 rows.
    tables.addCell("Name", 2, 0, true);
    tables.addCell("");
    // Cell 2: a header cell spanning 3 rows, with text that is several bytes per character in
    // UTF-8.
    tables.addCell("Größe ½ 🙂", 1, 3, true);
    // Row 1 starts a second row group and gets no cells, since the next call begins a table.
    tables.beginRow(true);
    // Table 1 lies inside table 0, so it gets parent 0 and depth 1.
    tables.beginTable({0, "", "inner", ""});
    tables.beginRow();
    // Cell 3 sits exactly at both span limits, the largest values a reply may carry.
    tables.addCell("inner\r\nline", MaxColumnSpan, MaxRowSpan);
    // Table 2 has default facts: no id and depth 0.
    tables.beginTable();
    // Selects the table begun last, table 2; tables 0 and 1 stay unselected.
    tables.selectTable();
    return tables;
}

} // namespace

class WorkerDocumentLoaderTest : public QObject
{
    Q_OBJECT

private:
    // Holds every file the tests write and lives for the whole test case, so a name written twice
    // is overwritten.
    QTemporaryDir m_dir;
    // One loader for many files: its worker serves one file after another.
    std::unique_ptr<WorkerDocumentLoader> m_sharedLoader;

    // Any failure to write the whole content ends the run at once with qFatal.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Loads `path` through `loader`, waits, and checks that it matches parsing in this process.
    void verifyLoadsLikeInProcess(WorkerDocumentLoader& loader, const QString& path)
    {
        // Returns before the worker has answered.
        const std::unique_ptr<HtmlDocument> document = loader.load(path);
        // The answer is taken in only by the event loop, so the document is still loading.
        QCOMPARE(document->readyState(), QStringLiteral("loading"));
        waitUntilLoaded(*document);
        QCOMPARE(document->readyState(), QStringLiteral("complete"));
        const std::optional<RuntimeError> error = document->loadError();
        QVERIFY2(!error, error ? qPrintable(error->description()) : "");
        // The reference is a fresh in-process parse of the same file, so the two paths must agree
        // table for table.
        QVERIFY(document->tables() == InProcessDocumentLoader().load(path)->tables());
    }

private slots:
    // The hook variable is set before the shared loader is made, so every loader in the run is
    // created with it present.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFile::exists(workerPath()), "orvello-parser is built beside the tests");
        qputenv("ORVELLO_PARSER_TEST_HOOKS", "1");
        m_sharedLoader = std::make_unique<WorkerDocumentLoader>();
    }

    // Drops the shared loader here, while m_dir and its files still exist.
    void cleanupTestCase() { m_sharedLoader.reset(); }

    // Small sets travel right after the reply's header, others in a sealed memory file.
    void repliesCarryEveryArray_data()
    {
        QTest::addColumn<bool>("big");
        QTest::newRow("inline") << false;
        QTest::newRow("memory file") << true;
    }

    // With big set, one extra cell of MaxInlineTableBytes bytes pushes the encoded set past the
    // inline limit, so it must go in a memory file.
    void repliesCarryEveryArray()
    {
        QFETCH(bool, big);
        TableSet sent = sampleTables();
        if (big) {
            sent.beginRow();
            sent.addCell(std::string(parserprotocol::MaxInlineTableBytes, 'x'));
        }
        // encodeTables fills the header with the counts that decoding later checks the bytes
        // against.
        parserprotocol::ReplyHeader header;
        parserprotocol::EncodedTables encoded = parserprotocol::encodeTables(sent, header);
        QCOMPARE(encoded.file.isOpen(), big);
        std::optional<TableSet> received = big ? parserprotocol::mapTableFile(encoded.file, header)
                                               : parserprotocol::tablesFromBytes(encoded.bytes, header);
        QVERIFY(received);
        QVERIFY(*received == sent);
        // A copy keeps the mapping or the bytes alive after the original is gone.
        encoded = {};
        const TableSet copy = std::exchange(*received, TableSet());
        QVERIFY(copy == sent);
        // Three tables: the outer one, its nested one and the empty last one.
        QCOMPARE(copy.tableCount(), std::size_t(3));
        // Row 1 of table 0, begun by beginRow(true), holds no cells.
        QCOMPARE(copy.cellsOf(copy.rowsOf(0).begin + 1).end - copy.cellsOf(copy.rowsOf(0).begin + 1).begin,
                 0u);
        QCOMPARE(copy.cellText(2), std::string_view("Größe ½ 🙂"));
        QCOMPARE(copy.cellText(3), std::string_view("inner\r\nline"));
        // Cell 1 was added with text only and has no entry; each entry is {cell, columns, rows} as
        // given to addCell.
        const std::vector<TableSet::CellSpan> spans{{0, 2, 0}, {2, 1, 3}, {3, MaxColumnSpan, MaxRowSpan}};
        QVERIFY(std::ranges::equal(copy.spansOf({0, 4}), spans));
        // Row 1 is the first row of the second group.
        QVERIFY(std::ranges::equal(copy.groupStartsOf(copy.rowsOf(0)), std::vector<std::uint64_t>{1}));
        // Only cells 0 and 2 were added as header cells.
        QCOMPARE(std::vector<bool>({copy.isHeaderCell(0), copy.isHeaderCell(1), copy.isHeaderCell(2),
                                    copy.isHeaderCell(3)}),
                 std::vector<bool>({true, false, true, false}));
        QCOMPARE(copy.idOf(0), std::string_view("prices"));
        QCOMPARE(copy.classOf(0), std::string_view("wikitable sortable"));
        QCOMPARE(copy.captionOf(0), std::string_view("Größe\n2024"));
        QCOMPARE(copy.parentOf(0), std::nullopt);
        QCOMPARE(copy.parentOf(1), std::optional<std::size_t>(0));
        QCOMPARE(copy.depthOf(1), std::size_t(1));
        QCOMPARE(copy.classOf(1), std::string_view("inner"));
        QCOMPARE(copy.idOf(2), std::string_view());
        QCOMPARE(copy.depthOf(2), std::size_t(0));
        QCOMPARE(std::vector<bool>({copy.isSelected(0), copy.isSelected(1), copy.isSelected(2)}),
                 std::vector<bool>({false, false, true}));
    }

    // Each fault is tried both inline and through a memory file; an unsealed file can only occur
    // in the second form.
    void untrustworthyRepliesAreRefused_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("inlineBytes");
        for (const bool inlineBytes : {true, false}) {
            const char* form = inlineBytes ? "inline" : "memory file";
            QTest::addRow("%s: counts that do not match the bytes", form) << "counts" << inlineBytes;
            QTest::addRow("%s: a cell ending beyond the text", form) << "cell beyond text" << inlineBytes;
            QTest::addRow("%s: a row ending before it begins", form) << "row backwards" << inlineBytes;
            QTest::addRow("%s: a span of a cell beyond the cells", form)
                << "span beyond cells" << inlineBytes;
            QTest::addRow("%s: spans out of order", form) << "spans backwards" << inlineBytes;
            QTest::addRow("%s: a column span of 0", form) << "no columns" << inlineBytes;
            QTest::addRow("%s: a column span past the limit", form) << "too many columns" << inlineBytes;
            QTest::addRow("%s: a row span past the limit", form) << "too many rows" << inlineBytes;
            QTest::addRow("%s: a group beginning beyond the rows", form)
                << "group beyond rows" << inlineBytes;
            QTest::addRow("%s: a group beginning twice", form) << "group twice" << inlineBytes;
            QTest::addRow("%s: a header cell beyond the cells", form) << "header beyond cells" << inlineBytes;
            QTest::addRow("%s: header cells out of order", form) << "headers backwards" << inlineBytes;
            QTest::addRow("%s: a table inside one that comes after it", form)
                << "parent after" << inlineBytes;
            QTest::addRow("%s: a nested table's depth not one more than its table's", form)
                << "nested depth" << inlineBytes;
            QTest::addRow("%s: a depth for a table inside none", form) << "top depth" << inlineBytes;
            QTest::addRow("%s: a caption ending beyond the facts' text", form)
                << "caption beyond text" << inlineBytes;
            QTest::addRow("%s: an id ending before the table's facts begin", form)
                << "facts backwards" << inlineBytes;
            QTest::addRow("%s: a selected table beyond the tables", form) << "selected beyond" << inlineBytes;
            QTest::addRow("%s: a table selected twice", form) << "selected twice" << inlineBytes;
        }
        QTest::newRow("memory file: one that can still be shrunk") << "unsealed" << false;
    }

    // Builds a small valid set and breaks one thing per row. Text "abcd" with cell ends {2, 4}
    // gives cells "ab" and "cd"; facts text "idclcapxy" gives table 0 id "id", class "cl", caption
    // "cap" (ends 2, 4, 7) and table 1 an empty id and class with caption "xy" (ends 7, 7, 9).
    void untrustworthyRepliesAreRefused()
    {
        QFETCH(QString, fault);
        QFETCH(bool, inlineBytes);
        std::vector<std::uint64_t> cellEnds{2, 4};
        std::vector<std::uint64_t> rowEnds{1, 2};
        // End 5 lies past the 4 text bytes.
        if (fault == QLatin1String("cell beyond text"))
            cellEnds.back() = 5;
        if (fault == QLatin1String("row backwards"))
            rowEnds = {2, 1};
        std::vector<TableSet::CellSpan> spans{{0, 2, 1}, {1, 1, 0}};
        // Cell 2 does not exist: there are only cells 0 and 1.
        if (fault == QLatin1String("span beyond cells"))
            spans.back().cell = 2;
        if (fault == QLatin1String("spans backwards"))
            std::swap(spans.front().cell, spans.back().cell);
        if (fault == QLatin1String("no columns"))
            spans.front().columns = 0;
        if (fault == QLatin1String("too many columns"))
            spans.front().columns = MaxColumnSpan + 1;
        if (fault == QLatin1String("too many rows"))
            spans.front().rows = MaxRowSpan + 1;
        std::vector<std::uint64_t> groupStarts{1};
        if (fault == QLatin1String("group beyond rows"))
            groupStarts = {2};
        if (fault == QLatin1String("group twice"))
            groupStarts = {1, 1};
        std::vector<std::uint64_t> headerCells{0};
        if (fault == QLatin1String("header beyond cells"))
            headerCells = {2};
        if (fault == QLatin1String("headers backwards"))
            headerCells = {1, 0};
        // The id, class and caption of the first table, then those of the second, inside it.
        std::vector<TableSet::TableFacts> facts{{NoTable, 0, 2, 4, 7}, {0, 1, 7, 7, 9}};
        // Table 0 would be inside table 1, which comes after it.
        if (fault == QLatin1String("parent after"))
            facts.front() = {1, 1, 2, 4, 7};
        if (fault == QLatin1String("nested depth"))
            facts.back().depth = 2;
        if (fault == QLatin1String("top depth"))
            facts.front().depth = 1;
        // The facts text has 9 bytes, so an end of 10 overruns it.
        if (fault == QLatin1String("caption beyond text"))
            facts.back().captionEnd = 10;
        // Table 1's facts start at 7, where table 0's caption ends, so an id end of 6 runs
        // backwards.
        if (fault == QLatin1String("facts backwards"))
            facts.back().idEnd = 6;
        std::vector<std::uint64_t> selected{1};
        if (fault == QLatin1String("selected beyond"))
            selected = {2};
        if (fault == QLatin1String("selected twice"))
            selected = {1, 1};
        const TableSet tables = TableSet::fromArrays("abcd", cellEnds, rowEnds, {1, 2}, spans, groupStarts,
                                                     headerCells, facts, "idclcapxy", selected);
        parserprotocol::ReplyHeader header;
        if (inlineBytes) {
            const parserprotocol::EncodedTables encoded = parserprotocol::encodeTables(tables, header);
            QVERIFY(!encoded.file.isOpen());
            // Bumping the count after encoding leaves the header disagreeing with the bytes.
            if (fault == QLatin1String("counts"))
                ++header.cellCount;
            QVERIFY(!parserprotocol::tablesFromBytes(encoded.bytes, header));
            return;
        }
        // writeTableFile returns a file that can no longer be shrunk, unlike the copy made below.
        FileDescriptor file = parserprotocol::writeTableFile(tables, header);
        if (fault == QLatin1String("counts"))
            ++header.cellCount;
        if (fault == QLatin1String("unsealed")) {
            // A memfd made without sealing, so its size can still change after it is handed over.
            FileDescriptor unsealed(::memfd_create("unsealed", MFD_CLOEXEC));
            // Rewinds so the copy starts at byte 0, wherever writing left the offset.
            QCOMPARE(::lseek(file.get(), 0, SEEK_SET), off_t(0));
            const std::string bytes = readToEnd(file.get());
            QCOMPARE(::write(unsealed.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
            file = std::move(unsealed);
        }
        QVERIFY(!parserprotocol::mapTableFile(file, header));
    }

    void loadsWhatTheInProcessParserLoads_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("simple table")
            << QByteArray("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>");
        QTest::newRow("nested tables, header cells, ids, classes and captions")
            << QByteArray("<table id=o class=c><caption>Cap <i>tion</i></caption><tr><th>x<table id=i><tr>"
                          "<td>inner</td></tr></table></td></tr></table><table></table>");
        QTest::newRow("windows-1252 by meta")
            << QByteArray("<meta charset=windows-1252><table><tr><td>caf\xe9 \x80</td></tr></table>");
        QByteArray many;
        // 5000 tables, each with a two-cell row and an empty row.
        for (int index = 0; index < 5000; ++index)
            many += "<table><tr><td>" + QByteArray::number(index) + "</td><td></td></tr><tr></tr></table>";
        QTest::newRow("many tables") << many;
        // Big files are mapped and their pages dropped after the parse; the names of elements
        // the parser does not know are read back from the file (a closed dialog hides its text).
        QByteArray big = "<table><tr><td>" + QByteArray(2 << 20, ' ') +
                         "<dialog>hidden</dialog><search>shown</search><x-y>z</x-y></td></tr></table>";
        QTest::newRow("big file, mapped") << big;
        // A leading meta charset and a trailing non-ASCII byte make this big file need decoding.
        QTest::newRow("big file in windows-1252, decoded") << "<meta charset=windows-1252>" + big + "\xe9";
    }

    void loadsWhatTheInProcessParserLoads()
    {
        QFETCH(QByteArray, content);
        const QString path = writeFile(QStringLiteral("good.html"), content);
        verifyLoadsLikeInProcess(*m_sharedLoader, path);
        // Cell 0 of the big files holds only the search and x-y text joined by a newline; the
        // closed dialog's text is left out.
        if (content.contains("<dialog>")) // the comparison above shows no name went missing
            QCOMPARE(InProcessDocumentLoader().load(path)->tables().cellText(0),
                     std::string_view("shown\nz"));
    }

    // Every .html and .htm file of the corpus goes through the shared loader in turn, so its
    // worker serves them one after another.
    void loadsTheCorpusLikeTheInProcessParser()
    {
        const QString shared = test::sharedDir();
        if (shared.isEmpty())
            QSKIP("../shared is absent: no corpus to compare");
        const QDir corpus(QDir(shared).filePath(QStringLiteral("corpus")));
        const QStringList names =
            corpus.entryList({QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names)
            verifyLoadsLikeInProcess(*m_sharedLoader, corpus.filePath(name));
    }

    // The loader is pointed at a worker path that does not exist.
    void aMissingWorkerFailsTheLoadAtOnce()
    {
        const QString missing = m_dir.filePath(QStringLiteral("no-such-parser"));
        WorkerDocumentLoader loader(missing);
        const std::optional<RuntimeError> error =
            failureOf([&] { loader.load(writeFile(QStringLiteral("any.html"), "<table></table>")); });
        QVERIFY(error);
        QVERIFY2(error->description().contains(missing), qPrintable(error->description()));
    }

    // A fresh loader must start exactly one child; after that child is killed, the next load must
    // still succeed.
    void aWorkerKilledWhileIdleIsReplaced()
    {
        if (!QFile::exists(QStringLiteral("/proc/self/task/%1/children").arg(::gettid())))
            QSKIP("this kernel does not list child processes");
        const QString path = writeFile(QStringLiteral("idle.html"), "<table><tr><td>1</td></tr></table>");
        const QSet<QByteArray> before = childProcesses();
        WorkerDocumentLoader loader;
        verifyLoadsLikeInProcess(loader, path);
        const QSet<QByteArray> started = childProcesses() - before;
        QCOMPARE(started.size(), 1);
        const pid_t worker = started.begin()->toInt();
        QCOMPARE(::kill(worker, SIGKILL), 0);
        siginfo_t death{};
        // WNOWAIT waits for the death but leaves the child unreaped, so the loader meets a dead,
        // unreaped worker.
        QCOMPARE(::waitid(P_PID, static_cast<id_t>(worker), &death, WEXITED | WNOWAIT),
                 0); // dead, not reaped
        verifyLoadsLikeInProcess(loader, path);
    }

    // Each name pairs with the error number its load must give.
    void filesThatCannotBeOpenedFailAtOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::newRow("missing file") << "missing.html" << int(FileNotFound);
        QTest::newRow("missing folder") << "missing/file.html" << int(PathNotFound);
        QTest::newRow("folder") << "folder" << int(PathFileAccessError);
        QTest::newRow("FIFO without a writer") << "fifo.html" << int(PathFileAccessError);
        QTest::newRow("unreadable file") << "unreadable.html" << int(PermissionDenied);
    }

    void filesThatCannotBeOpenedFailAtOnce()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        const QString path = m_dir.filePath(name);
        if (name == QLatin1String("folder"))
            QDir(m_dir.path()).mkpath(name);
        if (name == QLatin1String("fifo.html"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 || errno == EEXIST, true);
        if (name == QLatin1String("unreadable.html")) {
            // Permissions do not stop root, so the row would not fail.
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            writeFile(name, "<table></table>");
            // Owner may write but not read the file.
            QFile::setPermissions(path, QFileDevice::WriteOwner);
        }

        WorkerDocumentLoader loader;
        const std::optional<RuntimeError> error = failureOf([&] { loader.load(path); });
        QVERIFY(error);
        QCOMPARE(error->number(), number);
        const std::optional<RuntimeError> inProcess = failureOf([&] { readHtmlFile(path); });
        // The worker's message must match the one the in-process reader gives for the same path.
        QCOMPARE(error->description(), inProcess->description());
    }

    void aFailingWorkerFailsOnlyItsFile_data()
    {
        QTest::addColumn<QByteArray>("hook");
        QTest::addColumn<QString>("description");
        QTest::newRow("abort") << QByteArray("abort") << "Out of memory";
        QTest::newRow("crash") << QByteArray("segfault") << "Out of memory";
        QTest::newRow("file cut short while mapped")
            << QByteArray("sigbus") << "The file changed while it was read";
        QTest::newRow("memory beyond the limit") << QByteArray("allocate") << "Out of memory";
        QTest::newRow("time beyond the limit")
            << QByteArray("sleep") << "The file took longer than the time limit of 1 second to read";
    }

    // Each row loads a file that holds only the hook word and expects the matching failure, then
    // checks that the next file still converts.
    void aFailingWorkerFailsOnlyItsFile()
    {
        QFETCH(QByteArray, hook);
        QFETCH(QString, description);
        // Only the sleep row needs a short limit; 600 s keeps the other rows from failing on time.
        const std::chrono::seconds time = hook == "sleep" ? 1s : 600s;
        WorkerDocumentLoader loader(workerPath(), [time](std::uint64_t) {
            // The memory limit is 256u << 20, which is 268435456 bytes.
            return ParseLimits{time, 256u << 20};
        });
        const QString next = writeFile(QStringLiteral("next.html"), "<table><tr><td>1</td></tr></table>");
        // The next file converts, with a fresh worker: loaded after the failure, or queued
        // behind the failing file (its time counts from when the fresh worker takes it).
        for (const bool queued : {false, true}) {
            const std::unique_ptr<HtmlDocument> failed =
                loader.load(writeFile(QStringLiteral("hook.html"), hook));
            // On the second pass the next file is asked for before the failed one has answered, so
            // it waits behind it.
            const std::unique_ptr<HtmlDocument> queuedBehind = queued ? loader.load(next) : nullptr;
            waitUntilLoaded(*failed);
            const std::optional<RuntimeError> error = failed->loadError();
            QVERIFY(error);
            QCOMPARE(error->description(), description);
            // A failed load leaves the document with no tables.
            QCOMPARE(failed->tables().tableCount(), std::size_t(0));
            if (!queued) {
                verifyLoadsLikeInProcess(loader, next);
                continue;
            }
            waitUntilLoaded(*queuedBehind);
            QVERIFY(!queuedBehind->loadError());
            QVERIFY(queuedBehind->tables() == InProcessDocumentLoader().load(next)->tables());
        }
    }
};

// Runs with a QCoreApplication, which workerPath needs for applicationDirPath.
QTEST_GUILESS_MAIN(WorkerDocumentLoaderTest)
#include "tst_workerdocumentloader.moc"
