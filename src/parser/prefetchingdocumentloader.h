#pragma once

#include "htmldocument.h"
#include "workerdocumentloader.h"

#include <QStringList>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace orvello {

// Loads the files a run expects ahead of their turn, several at once, and hands each document
// over when the run asks for it: the run still converts one file after another, but waits only
// for what has not loaded yet. Each of the given loaders parses one file at a time and queues the
// loads it is given; each gets two, so that it goes from one file straight to the next, and as
// many again wait loaded for their turn.
//
// The run tells what it expects at each turn (expect()); a load made ahead is keyed by the file's
// path and what the file system says about it, never by its place in a list, so that a list that
// changes during the run costs at most a load. The run gets what loading each file at its turn
// would give: a file that changed since it was loaded ahead (an earlier file's output replaced it)
// is loaded again, and a load that failed at once (a missing file) fails at its turn, with the
// same error. Files load ahead only while the parser memory they typically take, together, stays
// within the parsers' memory budget, and none while a parser waits for the whole budget. The
// documents finish while the thread's event loop runs.
class PrefetchingDocumentLoader : public HtmlDocumentLoader
{
public:
    // `budget` is the one the loaders share, if any.
    explicit PrefetchingDocumentLoader(std::vector<std::unique_ptr<HtmlDocumentLoader>> loaders,
                                       std::shared_ptr<ParserBudget> budget = nullptr);
    ~PrefetchingDocumentLoader() override;

    // Up to `processes` parser processes (orvello-parser), as many as parserProcessesAllowed(),
    // each started with the first file it gets, sharing one budget of parserMemoryBudgetBytes();
    // with a `selector`, each document's tables note those it matches.
    static std::unique_ptr<PrefetchingDocumentLoader>
    overParserProcesses(qsizetype processes,
                        WorkerDocumentLoader::LimitsForFile limitsFor = defaultParseLimits,
                        const QString& selector = {});

    std::unique_ptr<HtmlDocument> createEmpty() override;
    std::unique_ptr<HtmlDocument> load(const QString& path) override;
    int lookAhead() const override;
    void expect(const QStringList& upcoming) override;
    void applyStyleSheets(bool apply) override;

private:
    // What the file system says about a path: when it says the same at the file's turn, the
    // load made ahead stands.
    struct FileFacts
    {
        int statError = 0;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};

        static FileFacts of(const QString& path);
        bool operator==(const FileFacts& other) const;
    };

    struct Slot
    {
        std::unique_ptr<HtmlDocumentLoader> loader;
        std::vector<std::weak_ptr<HtmlDocument>> started; // those still loading, and some done

        std::size_t loadsUnderWay();
    };

    // A file the run expects, with its load once one was made ahead.
    struct Upcoming
    {
        QString path;
        bool loadedAhead = false;
        FileFacts facts;
        std::shared_ptr<HtmlDocument> document;
        std::optional<RuntimeError> failure;
    };

    std::size_t capacity() const;
    Slot* slotWithRoom();
    Slot& leastBusySlot();
    std::unique_ptr<HtmlDocument> handOver(std::shared_ptr<HtmlDocument> document, const FileFacts& facts);
    std::unique_ptr<HtmlDocument> loadNow(const QString& path);
    void loadAhead();
    std::uint64_t parserMemoryInFlight() const;

    std::vector<Slot> m_slots;
    std::shared_ptr<ParserBudget> m_budget;
    std::deque<Upcoming> m_upcoming;       // in the order the run expects them
    std::weak_ptr<HtmlDocument> m_current; // the document last handed over
    std::uint64_t m_currentParserMemory = 0;
    bool m_styleSheets = true;
};

} // namespace orvello
