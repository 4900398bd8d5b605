/*
 * Checks the prefetching loader against a plain in-process load. Whatever order the files are
 * asked for in, and whatever happens to a file before its turn, each load must give the same
 * tables or the same failure. Wrapped worker loaders write every path they are asked to load into
 * one shared list. The tests use it to count the loads prefetching costs and to check their order.
 * expect hands over the upcoming paths and may be called again between loads, and a ParserBudget
 * claimed whole by another member holds back loading ahead.
 */
#include "errorreport.h"
#include "eventpump.h"
#include "prefetchingdocumentloader.h"
#include "testsupport.h"
#include "workerdocumentloader.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvello;

namespace {

// A worker loader that notes every path it is asked to load.
class NotingLoader : public HtmlDocumentLoader
{
public:
    // m_loaded is a reference, so the list must outlive the loader; the tests declare it before
    // the PrefetchingDocumentLoader that owns the loaders.
    explicit NotingLoader(QStringList& loaded) : m_loaded(loaded) {}
    std::unique_ptr<HtmlDocument> createEmpty() override { return m_worker.createEmpty(); }
    // The path is recorded before delegating, so failed loads are counted too.
    std::unique_ptr<HtmlDocument> load(const QString& path) override
    {
        m_loaded << path;
        return m_worker.load(path);
    }
    void whenLoadFinishes(std::function<void()> handler) override
    {
        m_worker.whenLoadFinishes(std::move(handler));
    }

private:
    QStringList& m_loaded;
    WorkerDocumentLoader m_worker;
};

// `count` worker loaders that note what they load in `loaded`.
std::vector<std::unique_ptr<HtmlDocumentLoader>> notingLoaders(int count, QStringList& loaded)
{
    // All loaders share one list, so its size is the total number of loads across them.
    std::vector<std::unique_ptr<HtmlDocumentLoader>> loaders;
    for (int loader = 0; loader < count; ++loader)
        loaders.push_back(std::make_unique<NotingLoader>(loaded));
    return loaders;
}

using test::writeFile;

QByteArray tableOf(const QString& text)
{
    // A minimal table whose one cell holds the text, so files with different text parse to
    // different tables.
    return "<table><tr><td>" + text.toUtf8() + "</table>";
}

} // namespace

class PrefetchingDocumentLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    // Whatever the run asks for and whatever changes before a file's turn, each load gives what
    // loading the file at that moment gives.
    void givesWhatLoadingAtTheTurnGives_data()
    {
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("change"); // what happens to file "2" after the first load
        QTest::addColumn<int>("expectedLoads");

        const QStringList inOrder{"1", "2", "3", "4", "5"};
        QTest::newRow("in order") << inOrder << "" << 5;
        // Each change to file "2" at turn 1 makes its load made ahead useless, so it is loaded
        // again: five loads plus one.
        QTest::newRow("a file replaced before its turn") << inOrder << "replaced" << 6;
        QTest::newRow("a file rewritten in place before its turn") << inOrder << "rewritten" << 6;
        QTest::newRow("a missing file created before its turn") << inOrder << "created" << 6;
        QTest::newRow("a file removed before its turn") << inOrder << "removed" << 6;
        // The second ask for "1" finds nothing loaded ahead and costs a sixth load.
        QTest::newRow("a file asked for twice") << QStringList{"1", "1", "2", "3", "4", "5"} << "" << 6;
        // File "2" is still loaded ahead because the expected list names it, so passing over it
        // leaves the count at five.
        QTest::newRow("a file passed over") << QStringList{"1", "3", "4", "5"} << "" << 5;
        // A path that is not in the expected list is loaded on the spot, which is the sixth load.
        QTest::newRow("a file not in the list") << QStringList{"1", "other", "2", "3", "4", "5"} << "" << 6;
    }

    void givesWhatLoadingAtTheTurnGives()
    {
        QFETCH(QStringList, asked);
        QFETCH(QString, change);
        QFETCH(int, expectedLoads);
        QTemporaryDir folder;
        const auto pathOf = [&](const QString& name) {
            return folder.filePath(name + QStringLiteral(".html"));
        };
        QStringList upcoming;
        for (const QString name : {"1", "2", "3", "4", "5"}) {
            upcoming << pathOf(name);
            // Under "created", file "2" does not exist until turn 1.
            if (name != QLatin1String("2") || change != QLatin1String("created"))
                writeFile(pathOf(name), tableOf(name));
        }
        writeFile(pathOf(QStringLiteral("other")), tableOf(QStringLiteral("other")));

        QStringList loaded;
        PrefetchingDocumentLoader documents(notingLoaders(3, loaded));
        documents.expect(upcoming);
        QtEventPump events;
        for (int turn = 0; turn < asked.size(); ++turn) {
            const QString path = pathOf(asked[turn]);
            // At turn 1 the path is file "2", so the change comes just before it is asked for.
            // "replaced" renames a new file over the old path, while "rewritten" overwrites the
            // same file.
            if (turn == 1 && change == QLatin1String("replaced")) {
                writeFile(pathOf(QStringLiteral("new")), tableOf(QStringLiteral("new")));
                QVERIFY(QFile::remove(path));
                QVERIFY(QFile::rename(pathOf(QStringLiteral("new")), path));
            } else if (turn == 1 && change == QLatin1String("rewritten")) {
                writeFile(path, tableOf(QStringLiteral("two, rewritten")));
            } else if (turn == 1 && change == QLatin1String("created")) {
                writeFile(path, tableOf(QStringLiteral("created")));
            } else if (turn == 1 && change == QLatin1String("removed")) {
                QVERIFY(QFile::remove(path));
            }

            std::unique_ptr<HtmlDocument> document;
            // The outcome is compared with a fresh in-process load made at the same moment. When
            // both fail, their descriptions must match and the turn ends.
            const std::optional<RuntimeError> failure = failureOf([&] { document = documents.load(path); });
            const std::optional<RuntimeError> expectedFailure =
                failureOf([&] { InProcessDocumentLoader().load(path); });
            QCOMPARE(failure.has_value(), expectedFailure.has_value());
            if (failure) {
                QCOMPARE(failure->description(), expectedFailure->description());
                continue;
            }
            // A returned document may still be loading, so events are pumped until its ready state
            // moves on.
            while (document->readyState() == QLatin1String("loading"))
                events.waitForEvents();
            QVERIFY(!document->loadError());
            QVERIFY2(document->tables() == InProcessDocumentLoader().load(path)->tables(), qPrintable(path));
        }
        QCOMPARE(loaded.size(), expectedLoads);
    }

    // What the run expects may change between turns (the user reorders the list): a load made
    // ahead serves its path wherever it went, and only a path not loaded ahead costs a load.
    void loadsAheadServeTheirPathsWhereverTheyGo_data()
    {
        QTest::addColumn<QStringList>("expectedAgain"); // after the first load, and asked in this order
        QTest::addColumn<int>("expectedLoads");

        // All four paths were loaded ahead, so reordering them costs nothing: the count stays at
        // five.
        QTest::newRow("reordered") << QStringList{"4", "2", "5", "3"} << 5;
        // File "6" was never expected before and costs one load; dropping "3" costs none.
        QTest::newRow("one gone, one new") << QStringList{"2", "6", "4", "5"} << 6;
        // The first "3" uses its load made ahead, and the second has to load again.
        QTest::newRow("one twice") << QStringList{"3", "2", "3", "4", "5"} << 6;
    }

    void loadsAheadServeTheirPathsWhereverTheyGo()
    {
        QFETCH(QStringList, expectedAgain);
        QFETCH(int, expectedLoads);
        QTemporaryDir folder;
        const auto pathOf = [&](const QString& name) {
            return folder.filePath(name + QStringLiteral(".html"));
        };
        QStringList upcoming;
        for (int name = 1; name <= 6; ++name) {
            writeFile(pathOf(QString::number(name)), tableOf(QString::number(name)));
            if (name <= 5)
                upcoming << pathOf(QString::number(name));
        }
        QStringList loaded;
        PrefetchingDocumentLoader documents(notingLoaders(2, loaded));
        documents.expect(upcoming);
        documents.load(upcoming[0]);
        // QTRY_COMPARE runs the event loop until all five expected files are loaded: the first one
        // asked for and four ahead.
        QTRY_COMPARE(loaded.size(), 5);

        QStringList again;
        for (const QString& name : expectedAgain)
            again << pathOf(name);
        documents.expect(again);
        QtEventPump events;
        for (const QString& path : again) {
            const std::unique_ptr<HtmlDocument> document = documents.load(path);
            while (isLoading(*document))
                events.waitForEvents();
            QVERIFY(!document->loadError());
            QVERIFY2(document->tables() == InProcessDocumentLoader().load(path)->tables(), qPrintable(path));
        }
        QCOMPARE(loaded.size(), expectedLoads);
    }

    // While the run is still on its first file, the loaders go on through the list as each
    // finishes: two files queued in each, and then one more each waiting loaded.
    void loadersTakeTheNextFileAsTheyFinish()
    {
        QTemporaryDir folder;
        QStringList upcoming;
        for (int name = 1; name <= 9; ++name) {
            upcoming << folder.filePath(QString::number(name) + QStringLiteral(".html"));
            writeFile(upcoming.back(), tableOf(QString::number(name)));
        }
        QStringList loaded;
        PrefetchingDocumentLoader documents(notingLoaders(2, loaded));
        documents.expect(upcoming);

        const std::unique_ptr<HtmlDocument> first = documents.load(upcoming[0]);
        QTRY_COMPARE(loaded.size(), 7); // the first file, and six ahead
        QVERIFY(!first->loadError());
        QCOMPARE(first->tables(), InProcessDocumentLoader().load(upcoming[0])->tables());
        // The loads run in list order.
        QCOMPARE(loaded, upcoming.first(7));
    }

    // While a parser waits for the whole memory budget, nothing loads ahead: the others become
    // idle. The run's own file still loads.
    void nothingLoadsAheadWhileAParserWaitsForTheWholeBudget()
    {
        // A budget member that never reports parsing; it is used only to claim the whole budget.
        struct Waiting : ParserBudget::Member
        {
            bool isParsing() const override { return false; }
        };
        QTemporaryDir folder;
        QStringList upcoming;
        for (int name = 1; name <= 9; ++name) {
            upcoming << folder.filePath(QString::number(name) + QStringLiteral(".html"));
            writeFile(upcoming.back(), tableOf(QString::number(name)));
        }
        // The budget is shared with the prefetching loader below, so the test's claim on it
        // reaches the loaders too.
        const auto budget = std::make_shared<ParserBudget>(1ull << 30, 2);
        Waiting waiting;
        budget->join(waiting);
        budget->waitToRunAlone(waiting);
        QStringList loaded;
        PrefetchingDocumentLoader documents(notingLoaders(2, loaded), budget);
        documents.expect(upcoming);

        const std::unique_ptr<HtmlDocument> first = documents.load(upcoming[0]);
        QtEventPump events;
        while (isLoading(*first))
            events.waitForEvents();
        // One more pass over pending events, so that a load ahead already queued would be recorded
        // before the check.
        QCoreApplication::processEvents();
        QCOMPARE(loaded, upcoming.first(1));

        // Releasing the claim and expecting the rest of the list again lets loading ahead resume,
        // giving six loads after the first and seven in all.
        budget->doneAlone(waiting);
        budget->leave(waiting);
        documents.expect(upcoming.mid(1));
        QTRY_COMPARE(loaded.size(), 7); // six ahead now
        QCOMPARE(loaded, upcoming.first(7));
    }
};

QTEST_GUILESS_MAIN(PrefetchingDocumentLoaderTest)
#include "tst_prefetchingdocumentloader.moc"
