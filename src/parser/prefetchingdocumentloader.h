#pragma once

#include "htmldocument.h"

#include <QStringList>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace orvello {

// Loads the files of a run ahead of their turn, several at once, and hands each document over
// when the run asks for it: the run still converts one file after another, but waits only for
// what has not loaded yet. Each of the given loaders parses one file at a time and queues the
// loads it is given; each gets two, so that it goes from one file straight to the next, and as
// many again wait loaded for their turn.
//
// The run gets what loading each file at its turn would give: a file that changed since it was
// loaded ahead (an earlier file's output replaced it) is loaded again, and a load that failed at
// once (a missing file) fails at its turn, with the same error. Files load ahead only while the
// parser memory they may take, together, stays within half the machine's memory. The documents
// finish while the thread's event loop runs.
class PrefetchingDocumentLoader : public HtmlDocumentLoader
{
public:
    // `upcoming`: the paths the run will load, in order.
    PrefetchingDocumentLoader(std::vector<std::unique_ptr<HtmlDocumentLoader>> loaders, QStringList upcoming);
    ~PrefetchingDocumentLoader() override;

    std::unique_ptr<HtmlDocument> createEmpty() override;
    std::unique_ptr<HtmlDocument> load(const QString& path) override;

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

    struct LoadedAhead
    {
        QString path;
        FileFacts facts;
        std::shared_ptr<HtmlDocument> document;
        std::optional<RuntimeError> failure;
    };

    Slot* slotWithRoom();
    Slot& leastBusySlot();
    std::unique_ptr<HtmlDocument> handOver(std::shared_ptr<HtmlDocument> document, const FileFacts& facts);
    std::unique_ptr<HtmlDocument> loadNow(const QString& path);
    void loadAhead();
    std::uint64_t parserMemoryInFlight() const;

    std::vector<Slot> m_slots;
    QStringList m_upcoming;
    qsizetype m_nextUpcoming = 0;
    std::deque<LoadedAhead> m_ahead;       // m_upcoming[m_nextUpcoming - m_ahead.size(), m_nextUpcoming)
    std::weak_ptr<HtmlDocument> m_current; // the document last handed over
    std::uint64_t m_currentParserMemory = 0;
};

} // namespace orvello
