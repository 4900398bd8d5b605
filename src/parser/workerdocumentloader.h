#pragma once

#include "htmldocument.h"
#include "parserbudget.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace orvello {

// What the parser process may spend on one file before the file fails; it holds no more memory
// than its run's budget allows in any case.
struct ParseLimits
{
    std::chrono::seconds time;
    std::uint64_t residentBytes = std::numeric_limits<std::uint64_t>::max();
};

// What the parser process typically holds at its peak, per byte of input: how much may load at
// once is judged by it, never whether a file fails.
inline constexpr std::uint64_t ParserBytesPerInputByte = 60;

// The time limit grows with the file's size; the memory is the budget's.
ParseLimits defaultParseLimits(std::uint64_t fileBytes);

// The running program's orvello-parser: beside it, or where an install puts it.
QString parserWorkerPath();

// Loads documents in a separate parser process (orvello-parser), kept alive between files and
// started afresh after it dies. A document is "loading" until the process has answered; the
// answer wakes the Qt event loop of the loader's thread, which must run while a document loads
// (the engine waits through EventPump::waitForEvents()). When the process grows beyond its
// memory limit, runs out of time or crashes, the document fails with "Out of memory", a text
// naming the time limit or one naming the signal, and a fresh process takes the loads queued
// behind it. Loads queue: the
// process parses one file after another, and one queued behind the file under way spares it
// from waiting for the next request. The process holds up to its share of the run's memory
// budget; a file that needs more is taken again once the others are idle, with the whole budget.
class WorkerDocumentLoader : public HtmlDocumentLoader, private ParserBudget::Member
{
public:
    using LimitsForFile = std::function<ParseLimits(std::uint64_t fileBytes)>;

    // With parserWorkerPath() and defaultParseLimits.
    WorkerDocumentLoader();
    // Without a budget, the process has one of its own, parserMemoryBudgetBytes(). With a
    // `selector` (a valid CSS selector list), each document's tables note those it matches.
    explicit WorkerDocumentLoader(QString workerPath, LimitsForFile limitsFor = defaultParseLimits,
                                  std::shared_ptr<ParserBudget> budget = nullptr, QString selector = {});
    ~WorkerDocumentLoader() override;

    std::unique_ptr<HtmlDocument> createEmpty() override;
    std::unique_ptr<HtmlDocument> load(const QString& path) override;
    void whenLoadFinishes(std::function<void()> handler) override;
    void applyStyleSheets(bool apply) override { m_styleSheets = apply; }

    struct LoadState;

private:
    bool sendRequest(const LoadState& load);
    void startWorker();
    int stopWorker(); // returns the wait status
    void startClock();
    void resendPending();
    void failWorker(RuntimeError error);
    void failGoneWorker();
    void receiveAnswer();
    void watchWorker();
    void finish(std::optional<RuntimeError> error);
    bool isParsing() const override;

    QString m_workerPath;
    LimitsForFile m_limitsFor;
    pid_t m_workerId = -1;
    FileDescriptor m_socket;
    bool m_styleSheets = true;
    QSocketNotifier m_answers{QSocketNotifier::Read};
    QTimer m_watch;
    QElapsedTimer m_sinceStart;                       // of the file under way, the first of m_pending
    std::vector<char> m_reply;                        // one reply of the parser process at a time
    std::deque<std::shared_ptr<LoadState>> m_pending; // sent, and answered in this order
    std::function<void()> m_loadFinished;
    std::shared_ptr<ParserBudget> m_budget;
    QString m_selector;
    bool m_waitsToRunAlone = false; // stopped over its share, its loads kept
    bool m_runsAlone = false;       // the file under way has the whole budget
};

} // namespace orvello
