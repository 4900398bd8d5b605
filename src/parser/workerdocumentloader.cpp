#include "workerdocumentloader.h"

#include "errorreport.h"
#include "parserprotocol.h"
#include "programfiles.h"
#include "sanitizerbuild.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvello {

struct WorkerDocumentLoader::LoadState
{
    bool loading = true;
    // Kept until the answer is in, so that a fresh process can take the file again.
    FileDescriptor input;
    ParseLimits limits{};
    // An answer's table file, mapped only when the document is first asked for its tables: a
    // document loaded ahead of its turn keeps none of its pages in this process meanwhile.
    FileDescriptor tableFile;
    parserprotocol::ReplyHeader header;
    TableSet tables;
    std::optional<RuntimeError> error;

    void mapTables()
    {
        if (!tableFile.isOpen())
            return;
        std::optional<TableSet> mapped = parserprotocol::mapTableFile(tableFile, header);
        tableFile.reset();
        if (mapped)
            tables = std::move(*mapped);
        else
            error = RuntimeError::withNumber(OutOfMemory); // the parser process sent nonsense
    }
};

namespace {

// How often the parser process's time and memory are checked. Resident memory is watched from
// here rather than limited inside the process (RLIMIT_AS, RLIMIT_DATA), because a sanitizer
// build reserves terabytes of address space and would never start under such a limit. Between
// two checks the process can outgrow its limit by what it touches in this time.
constexpr std::chrono::milliseconds WatchInterval{20};

using LoadState = WorkerDocumentLoader::LoadState;

class WorkerDocument : public HtmlDocument
{
public:
    explicit WorkerDocument(std::shared_ptr<LoadState> state) : m_state(std::move(state)) {}

    QString readyState() const override
    {
        return m_state->loading ? QStringLiteral("loading") : QStringLiteral("complete");
    }
    const TableSet& tables() const override
    {
        m_state->mapTables();
        return m_state->tables;
    }
    std::optional<RuntimeError> loadError() const override
    {
        m_state->mapTables();
        return m_state->error;
    }

private:
    std::shared_ptr<LoadState> m_state;
};

std::uint64_t residentBytes(pid_t process)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(process));
    const FileDescriptor statm(::open(path, O_RDONLY | O_CLOEXEC));
    char text[128] = {};
    if (!statm.isOpen() || ::read(statm.get(), text, sizeof text - 1) <= 0)
        return 0;
    unsigned long long totalPages = 0;
    unsigned long long residentPages = 0;
    if (std::sscanf(text, "%llu %llu", &totalPages, &residentPages) != 2)
        return 0;
    return residentPages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

RuntimeError timeLimitError(std::chrono::seconds limit)
{
    return RuntimeError(PathFileAccessError,
                        QStringLiteral("The file took longer than the time limit of %1 second%2 to read")
                            .arg(limit.count())
                            .arg(limit.count() == 1 ? "" : "s"));
}

} // namespace

ParseLimits defaultParseLimits(std::uint64_t fileBytes)
{
    constexpr std::uint64_t MiB = 1 << 20;
    // The parser reads 15-25 MB a second: 4 s per MB leaves a margin of 60 and more for a busy
    // or sanitizer-instrumented machine, and 30 s covers starting up and small files.
    const std::uint64_t megabytes = (fileBytes + MiB - 1) / MiB;
    return {std::chrono::seconds(30 + 4 * megabytes)};
}

QString parserWorkerPath()
{
    return parserProgram(QCoreApplication::applicationDirPath());
}

WorkerDocumentLoader::WorkerDocumentLoader() : WorkerDocumentLoader(parserWorkerPath()) {}

WorkerDocumentLoader::WorkerDocumentLoader(QString workerPath, LimitsForFile limitsFor,
                                           std::shared_ptr<ParserBudget> budget, QString selector)
    : m_workerPath(std::move(workerPath)), m_limitsFor(std::move(limitsFor)), m_budget(std::move(budget)),
      m_selector(std::move(selector))
{
    if (!m_budget)
        m_budget = std::make_shared<ParserBudget>(parserMemoryBudgetBytes(), 1);
    m_budget->join(*this);
    m_reply.resize(parserprotocol::MaxReplyBytes);
    QObject::connect(&m_answers, &QSocketNotifier::activated, &m_answers, [this] { receiveAnswer(); });
    m_watch.setInterval(WatchInterval);
    QObject::connect(&m_watch, &QTimer::timeout, &m_watch, [this] { watchWorker(); });
}

WorkerDocumentLoader::~WorkerDocumentLoader()
{
    stopWorker();
    while (!m_pending.empty())
        finish(RuntimeError::withNumber(InvalidProcedureCall));
    m_budget->leave(*this);
}

bool WorkerDocumentLoader::isParsing() const
{
    return m_workerId >= 0 && !m_pending.empty();
}

std::unique_ptr<HtmlDocument> WorkerDocumentLoader::createEmpty()
{
    auto state = std::make_shared<LoadState>();
    state->loading = false;
    return std::make_unique<WorkerDocument>(std::move(state));
}

std::unique_ptr<HtmlDocument> WorkerDocumentLoader::load(const QString& path)
{
    // Opened here, so that a missing or unreadable file fails at once; the worker reads it.
    FileDescriptor input = openHtmlFile(path);
    struct stat facts
    {
    };
    if (::fstat(input.get(), &facts) != 0)
        throw RuntimeError::fromErrno(errno, path);
    auto state = std::make_shared<LoadState>();
    state->input = std::move(input);
    state->limits = m_limitsFor(static_cast<std::uint64_t>(facts.st_size));
    if (m_waitsToRunAlone) { // sent with the rest when the budget is free
        m_pending.push_back(state);
        return std::make_unique<WorkerDocument>(std::move(state));
    }
    if (m_workerId < 0)
        startWorker(); // a failure to start is this load's failure
    m_pending.push_back(state);
    if (m_pending.size() == 1)
        startClock();
    if (!sendRequest(*state)) {
        if (m_pending.size() == 1) { // the worker died while idle: a fresh one takes the file
            stopWorker();
            resendPending();
        } else { // it died with an earlier file, which fails; a fresh one takes the rest
            failGoneWorker();
        }
    }
    return std::make_unique<WorkerDocument>(std::move(state));
}

void WorkerDocumentLoader::whenLoadFinishes(std::function<void()> handler)
{
    m_loadFinished = std::move(handler);
}

bool WorkerDocumentLoader::sendRequest(const LoadState& load)
{
    const char request = m_styleSheets ? parserprotocol::ParseFile : parserprotocol::ParseWithoutStyleSheets;
    return parserprotocol::sendMessage(m_socket.get(), {&request, 1}, load.input.get());
}

void WorkerDocumentLoader::startClock()
{
    m_sinceStart.start();
    m_watch.start();
}

// Hands every queued load to a fresh worker; when that fails too, they all fail.
void WorkerDocumentLoader::resendPending()
{
    if (m_pending.empty())
        return;
    std::optional<RuntimeError> failure = failureOf([this] {
        startWorker();
        for (const std::shared_ptr<LoadState>& load : m_pending) {
            if (!sendRequest(*load))
                throw RuntimeError::withNumber(OutOfMemory);
        }
    });
    if (!failure)
        return startClock();
    stopWorker();
    while (!m_pending.empty())
        finish(failure);
}

void WorkerDocumentLoader::startWorker()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw RuntimeError::fromErrno(errno);
    FileDescriptor mine(ends[0]);
    const FileDescriptor theirs(ends[1]);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
    // The parser library's assertion messages would clutter the batch command's error output;
    // a sanitizer build keeps them, and the sanitizer's reports, for its developer.
    if (!SanitizerBuild)
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    ::posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigaddset(&signalSet, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &signalSet);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray program = QFile::encodeName(m_workerPath);
    const QByteArray selector = m_selector.toUtf8();
    char selectOption[] = "--select";
    char* arguments[] = {const_cast<char*>(program.constData()), selectOption,
                         const_cast<char*>(selector.constData()), nullptr};
    if (selector.isEmpty())
        arguments[1] = nullptr;
    pid_t id = -1;
    const int failure = ::posix_spawn(&id, program.constData(), &actions, &attributes, arguments, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        throw RuntimeError(RuntimeError::fromErrno(failure, m_workerPath).number(),
                           QStringLiteral("The HTML parser %1 could not be started: %2")
                               .arg(m_workerPath, QString::fromLocal8Bit(std::strerror(failure))));
    }
    m_workerId = id;
    m_socket = std::move(mine);
    m_answers.setSocket(m_socket.get());
    m_answers.setEnabled(true);
}

int WorkerDocumentLoader::stopWorker()
{
    m_watch.stop();
    if (m_workerId < 0)
        return 0;
    m_answers.setEnabled(false);
    // A process that has ended already keeps the status it ended with.
    ::kill(m_workerId, SIGKILL);
    int status = 0;
    while (::waitpid(m_workerId, &status, 0) < 0 && errno == EINTR) {
    }
    m_workerId = -1;
    m_socket.reset();
    return status;
}

// The file under way fails; a fresh worker takes those queued behind it.
void WorkerDocumentLoader::failWorker(RuntimeError error)
{
    stopWorker();
    finish(std::move(error));
    resendPending();
}

// The same for a worker that ended by itself: how it ended tells why.
void WorkerDocumentLoader::failGoneWorker()
{
    const int status = stopWorker();
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        finish(RuntimeError(InternalError, QStringLiteral("The HTML parser was stopped by signal %1 (%2)")
                                               .arg(signal)
                                               .arg(QString::fromLocal8Bit(::strsignal(signal)))));
    } else {
        finish(RuntimeError(InternalError,
                            QStringLiteral("The HTML parser ended with status %1").arg(WEXITSTATUS(status))));
    }
    resendPending();
}

void WorkerDocumentLoader::receiveAnswer()
{
    using namespace parserprotocol;
    FileDescriptor tableFile;
    const Received received = receiveMessage(m_socket.get(), m_reply, tableFile, false);
    if (received.status == Received::NothingYet)
        return;
    ReplyHeader header;
    if (received.status == Received::Gone)
        return failGoneWorker();
    if (received.size < sizeof header || m_pending.empty())
        return failWorker(RuntimeError::withNumber(OutOfMemory));
    std::memcpy(&header, m_reply.data(), sizeof header);
    const std::span<const char> body(m_reply.data() + sizeof header, received.size - sizeof header);
    if (header.errorNumber != 0) {
        if (header.descriptionBytes != body.size())
            return failWorker(RuntimeError::withNumber(OutOfMemory));
        return finish(RuntimeError(header.errorNumber, QString::fromUtf8(body.data(), body.size())));
    }
    LoadState& answered = *m_pending.front();
    if (tableFile.isOpen() && body.empty()) {
        answered.tableFile = std::move(tableFile);
        answered.header = header;
    } else if (std::optional<TableSet> tables = tablesFromBytes(body, header);
               tables && !tableFile.isOpen()) {
        answered.tables = std::move(*tables);
    } else { // the parser process sent nonsense
        return failWorker(RuntimeError::withNumber(OutOfMemory));
    }
    finish(std::nullopt);
}

void WorkerDocumentLoader::watchWorker()
{
    if (m_pending.empty())
        return m_watch.stop();
    if (m_waitsToRunAlone) {
        if (m_budget->mayRunAlone(*this)) {
            m_waitsToRunAlone = false;
            m_runsAlone = true;
            resendPending();
        }
        return;
    }
    const ParseLimits& limits = m_pending.front()->limits;
    if (std::chrono::milliseconds(m_sinceStart.elapsed()) > limits.time)
        return failWorker(timeLimitError(limits.time));
    const std::uint64_t resident = residentBytes(m_workerId);
    const std::uint64_t allowed = m_runsAlone ? m_budget->bytes() : m_budget->share();
    if (resident <= std::min(allowed, limits.residentBytes))
        return;
    if (resident > limits.residentBytes || allowed == m_budget->bytes())
        return failWorker(RuntimeError::withNumber(OutOfMemory));
    // Over its share only: the file is taken again with the whole budget once the others are
    // idle, and no new load starts meanwhile.
    stopWorker();
    m_waitsToRunAlone = true;
    m_budget->waitToRunAlone(*this);
    m_watch.start();
}

// The file under way is done; the worker goes straight on with the next one queued.
void WorkerDocumentLoader::finish(std::optional<RuntimeError> error)
{
    if (m_pending.empty())
        return;
    if (m_runsAlone) {
        m_runsAlone = false;
        m_budget->doneAlone(*this);
    }
    LoadState& done = *m_pending.front();
    done.error = std::move(error);
    done.loading = false;
    done.input.reset();
    m_pending.pop_front();
    if (m_pending.empty())
        m_watch.stop();
    else
        startClock();
    // Queued: a load may finish inside load() or the destructor. Posted to a member, the call is
    // dropped with the loader.
    if (m_loadFinished)
        QMetaObject::invokeMethod(&m_watch, m_loadFinished, Qt::QueuedConnection);
}

} // namespace orvello
