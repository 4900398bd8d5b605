#include "prefetchingdocumentloader.h"

#include "errorreport.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace orvello {

namespace {

// One file under way in each loader and one queued behind it.
constexpr std::size_t LoadsPerLoader = 2;

std::uint64_t parserMemoryFor(off_t fileBytes)
{
    return static_cast<std::uint64_t>(std::max<off_t>(fileBytes, 0)) * ParserBytesPerInputByte;
}

// A document handed over to the run; the loader still sees whether it is loading.
class HandedOverDocument : public HtmlDocument
{
public:
    explicit HandedOverDocument(std::shared_ptr<HtmlDocument> document) : m_document(std::move(document)) {}

    QString readyState() const override { return m_document->readyState(); }
    const TableSet& tables() const override { return m_document->tables(); }
    std::optional<RuntimeError> loadError() const override { return m_document->loadError(); }

private:
    std::shared_ptr<HtmlDocument> m_document;
};

} // namespace

PrefetchingDocumentLoader::FileFacts PrefetchingDocumentLoader::FileFacts::of(const QString& path)
{
    FileFacts facts;
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        facts.statError = errno;
        return facts;
    }
    facts.device = status.st_dev;
    facts.inode = status.st_ino;
    facts.size = status.st_size;
    facts.modified = status.st_mtim;
    facts.changed = status.st_ctim;
    return facts;
}

bool PrefetchingDocumentLoader::FileFacts::operator==(const FileFacts& other) const
{
    const auto same = [](const timespec& one, const timespec& two) {
        return one.tv_sec == two.tv_sec && one.tv_nsec == two.tv_nsec;
    };
    return statError == other.statError && device == other.device && inode == other.inode &&
           size == other.size && same(modified, other.modified) && same(changed, other.changed);
}

PrefetchingDocumentLoader::PrefetchingDocumentLoader(std::vector<std::unique_ptr<HtmlDocumentLoader>> loaders,
                                                     std::shared_ptr<ParserBudget> budget)
    : m_budget(std::move(budget))
{
    for (std::unique_ptr<HtmlDocumentLoader>& loader : loaders) {
        // Runs from the event loop: while the run writes one file's tables, or waits for it.
        loader->whenLoadFinishes([this] { loadAhead(); });
        m_slots.push_back({std::move(loader), {}});
    }
}

PrefetchingDocumentLoader::~PrefetchingDocumentLoader() = default;

std::unique_ptr<PrefetchingDocumentLoader> PrefetchingDocumentLoader::overParserProcesses(
    qsizetype processes, WorkerDocumentLoader::LimitsForFile limitsFor, const QString& selector)
{
    const int allowed =
        parserProcessesAllowed(static_cast<int>(std::clamp<qsizetype>(processes, 1, INT_MAX)));
    auto budget = std::make_shared<ParserBudget>(parserMemoryBudgetBytes(), allowed);
    std::vector<std::unique_ptr<HtmlDocumentLoader>> loaders;
    for (int process = 0; process < allowed; ++process)
        loaders.push_back(
            std::make_unique<WorkerDocumentLoader>(parserWorkerPath(), limitsFor, budget, selector));
    return std::make_unique<PrefetchingDocumentLoader>(std::move(loaders), std::move(budget));
}

std::unique_ptr<HtmlDocument> PrefetchingDocumentLoader::createEmpty()
{
    return m_slots.front().loader->createEmpty();
}

std::unique_ptr<HtmlDocument> PrefetchingDocumentLoader::load(const QString& path)
{
    std::unique_ptr<HtmlDocument> document;
    std::optional<RuntimeError> failure;
    const auto found = std::ranges::find(m_upcoming, path, &Upcoming::path);
    if (found != m_upcoming.end()) {
        Upcoming upcoming = std::move(*found);
        // Files the run passed over are not wanted any more.
        m_upcoming.erase(m_upcoming.begin(), found + 1);
        if (upcoming.loadedAhead && upcoming.facts == FileFacts::of(path)) {
            failure = std::move(upcoming.failure);
            if (!failure)
                document = handOver(std::move(upcoming.document), upcoming.facts);
        }
    }
    if (!document && !failure)
        failure = failureOf([&] { document = loadNow(path); });
    loadAhead();
    if (failure)
        throw *failure;
    return document;
}

int PrefetchingDocumentLoader::lookAhead() const
{
    // The next file as well: its load may be among those made ahead.
    return static_cast<int>(capacity()) + 1;
}

void PrefetchingDocumentLoader::expect(const QStringList& upcoming)
{
    // Each expected path takes the first load made ahead of it that no earlier one took; the
    // loads no longer expected are dropped (a loader still parsing one finishes it in vain).
    std::deque<Upcoming> expected;
    for (const QString& path : upcoming) {
        const auto made = std::ranges::find_if(m_upcoming, [&](const Upcoming& candidate) {
            return candidate.loadedAhead && candidate.path == path;
        });
        if (made == m_upcoming.end()) {
            expected.push_back({path, false, {}, {}, {}});
            continue;
        }
        expected.push_back(std::move(*made));
        made->loadedAhead = false; // taken
    }
    m_upcoming = std::move(expected);
    loadAhead();
}

void PrefetchingDocumentLoader::applyStyleSheets(bool apply)
{
    if (apply == m_styleSheets)
        return;
    m_styleSheets = apply;
    for (Slot& slot : m_slots)
        slot.loader->applyStyleSheets(apply);
    // What was loaded ahead was read the other way.
    for (Upcoming& upcoming : m_upcoming) {
        upcoming.loadedAhead = false;
        upcoming.document.reset();
        upcoming.failure.reset();
    }
    loadAhead();
}

std::unique_ptr<HtmlDocument> PrefetchingDocumentLoader::handOver(std::shared_ptr<HtmlDocument> document,
                                                                  const FileFacts& facts)
{
    m_current = document;
    m_currentParserMemory = parserMemoryFor(facts.size);
    return std::make_unique<HandedOverDocument>(std::move(document));
}

std::unique_ptr<HtmlDocument> PrefetchingDocumentLoader::loadNow(const QString& path)
{
    Slot& slot = leastBusySlot();
    const FileFacts facts = FileFacts::of(path);
    std::shared_ptr<HtmlDocument> document = slot.loader->load(path);
    slot.started.push_back(document);
    return handOver(std::move(document), facts);
}

std::size_t PrefetchingDocumentLoader::capacity() const
{
    return (LoadsPerLoader + 1) * m_slots.size();
}

void PrefetchingDocumentLoader::loadAhead()
{
    // The file being converted is loaded already while the engine writes its tables, so every
    // loader works ahead; documents that are done wait for their turn in the queue, so that a
    // loader never waits for the run to take the document it made.
    if (m_budget && m_budget->someoneWaits())
        return; // its turn comes once the others are idle
    const std::uint64_t memory = m_budget ? m_budget->bytes() : parserMemoryBudgetBytes();
    std::size_t loadedAhead = std::ranges::count(m_upcoming, true, &Upcoming::loadedAhead);
    for (Upcoming& upcoming : m_upcoming) {
        if (loadedAhead >= capacity())
            return;
        if (upcoming.loadedAhead)
            continue;
        const FileFacts facts = FileFacts::of(upcoming.path);
        const std::uint64_t inFlight = parserMemoryInFlight();
        if (inFlight > 0 && inFlight + parserMemoryFor(facts.size) > memory)
            return;
        Slot* slot = slotWithRoom();
        if (!slot)
            return;
        upcoming.facts = facts;
        upcoming.failure = failureOf([&] { upcoming.document = slot->loader->load(upcoming.path); });
        if (upcoming.document)
            slot->started.push_back(upcoming.document);
        upcoming.loadedAhead = true;
        ++loadedAhead;
    }
}

std::size_t PrefetchingDocumentLoader::Slot::loadsUnderWay()
{
    std::erase_if(started, [](const std::weak_ptr<HtmlDocument>& document) {
        const std::shared_ptr<HtmlDocument> alive = document.lock();
        return !alive || !isLoading(*alive);
    });
    return started.size();
}

PrefetchingDocumentLoader::Slot* PrefetchingDocumentLoader::slotWithRoom()
{
    Slot& slot = leastBusySlot();
    return slot.loadsUnderWay() < LoadsPerLoader ? &slot : nullptr;
}

PrefetchingDocumentLoader::Slot& PrefetchingDocumentLoader::leastBusySlot()
{
    return *std::ranges::min_element(m_slots, {}, [](Slot& slot) { return slot.loadsUnderWay(); });
}

std::uint64_t PrefetchingDocumentLoader::parserMemoryInFlight() const
{
    std::uint64_t total = 0;
    for (const Upcoming& upcoming : m_upcoming) {
        if (upcoming.loadedAhead)
            total += parserMemoryFor(upcoming.facts.size);
    }
    const std::shared_ptr<HtmlDocument> current = m_current.lock();
    if (current && isLoading(*current))
        total += m_currentParserMemory;
    return total;
}

} // namespace orvello
