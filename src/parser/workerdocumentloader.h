#pragma once

#include "htmldocument.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace orvello {

// What the parser process may spend on one file before the file fails.
struct ParseLimits
{
    std::chrono::seconds time;
    std::uint64_t residentBytes;
};

// What the parser process holds at its peak, per byte of input, with room to spare.
inline constexpr std::uint64_t ParserBytesPerInputByte = 40;

// The memory of this machine; half of it is the most parsing may take.
std::uint64_t physicalMemoryBytes();

// Limits that no legitimate file reaches: they grow with the file's size, and the memory limit
// leaves half of the machine's memory to everything else.
ParseLimits defaultParseLimits(std::uint64_t fileBytes);

// The running program's orvello-parser: beside it, or where an install puts it.
QString parserWorkerPath();

// Loads documents in a separate parser process (orvello-parser), kept alive between files and
// started afresh after it dies. A document is "loading" until the process has answered; the
// answer wakes the Qt event loop of the loader's thread, which must run while a document loads
// (the engine waits through EventPump::waitForEvents()). When the process crashes, runs out of
// time or grows beyond its memory limit, the document fails with "Out of memory" or a text
// naming the time limit, and a fresh process takes the loads queued behind it. Loads queue: the
// process parses one file after another, and one queued behind the file under way spares it
// from waiting for the next request.
class WorkerDocumentLoader : public HtmlDocumentLoader
{
public:
    using LimitsForFile = std::function<ParseLimits(std::uint64_t fileBytes)>;

    // With parserWorkerPath() and defaultParseLimits.
    WorkerDocumentLoader();
    // With a `selector` (a valid CSS selector list), each document's tables note those it matches.
    explicit WorkerDocumentLoader(QString workerPath, LimitsForFile limitsFor = defaultParseLimits,
                                  QString selector = {});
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

    QString m_workerPath;
    LimitsForFile m_limitsFor;
    QString m_selector;
    pid_t m_workerId = -1;
    FileDescriptor m_socket;
    bool m_styleSheets = true;
    QSocketNotifier m_answers{QSocketNotifier::Read};
    QTimer m_watch;
    QElapsedTimer m_sinceStart;                       // of the file under way, the first of m_pending
    std::vector<char> m_reply;                        // one reply of the parser process at a time
    std::deque<std::shared_ptr<LoadState>> m_pending; // sent, and answered in this order
    std::function<void()> m_loadFinished;
};

} // namespace orvello
