#pragma once

#include "htmldocument.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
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

// The orvello-parser beside the running executable.
QString parserWorkerPath();

// Loads documents in a separate parser process (orvello-parser), kept alive between files and
// started afresh after it dies. A document is "loading" until the process has answered; the
// answer wakes the Qt event loop of the loader's thread, which must run while a document loads
// (the engine waits through EventPump::waitForEvents()). When the process crashes, runs out of
// time or grows beyond its memory limit, the document fails with "Out of memory" or a text
// naming the time limit; the next load starts a fresh process. One load at a time: a new load
// abandons one still under way.
class WorkerDocumentLoader : public HtmlDocumentLoader
{
public:
    using LimitsForFile = std::function<ParseLimits(std::uint64_t fileBytes)>;

    // With parserWorkerPath() and defaultParseLimits.
    WorkerDocumentLoader();
    explicit WorkerDocumentLoader(QString workerPath, LimitsForFile limitsFor = defaultParseLimits);
    ~WorkerDocumentLoader() override;

    std::unique_ptr<HtmlDocument> createEmpty() override;
    std::unique_ptr<HtmlDocument> load(const QString& path) override;
    void whenLoadFinishes(std::function<void()> handler) override;

    struct LoadState;

private:
    bool sendRequest(const FileDescriptor& input);
    void startWorker();
    int stopWorker(); // returns the wait status
    void failGoneWorker();
    void receiveAnswer();
    void watchWorker();
    void finish(std::optional<RuntimeError> error);
    void failWorker(RuntimeError error);

    QString m_workerPath;
    LimitsForFile m_limitsFor;
    pid_t m_workerId = -1;
    FileDescriptor m_socket;
    QSocketNotifier m_answers{QSocketNotifier::Read};
    QTimer m_watch;
    QElapsedTimer m_sinceRequest;
    ParseLimits m_limits{};
    std::vector<char> m_reply; // one reply of the parser process at a time
    std::shared_ptr<LoadState> m_pending;
    std::function<void()> m_loadFinished;
};

} // namespace orvello
