#include "parserbudget.h"

#include <QThread>
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace orvello {

namespace {

// What one parser process costs this process in open files: its socket, the files sent to it
// (one under way, one queued) and the table files of the documents it loaded ahead; and in
// processes: its two threads (the parse, the heap's warmer).
constexpr rlim_t FilesPerParser = 8;
constexpr rlim_t TasksPerParser = 2;
// Left for the rest of the program: the files it writes, its threads, the window.
constexpr rlim_t FilesKept = 32;
constexpr rlim_t TasksKept = 16;

// A value of /proc/meminfo, in bytes; 0 when it is not there.
std::uint64_t memInfoBytes(const char* name)
{
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (!file)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    const std::string prefix = std::string(name) + ":";
    while (std::fgets(line, sizeof line, file)) {
        if (std::string_view(line).starts_with(prefix)) {
            std::sscanf(line + prefix.size(), "%llu", &kib);
            break;
        }
    }
    std::fclose(file);
    return static_cast<std::uint64_t>(kib) * 1024;
}

std::size_t openFiles()
{
    std::size_t count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder))
            ++count;
        ::closedir(folder);
    }
    return count;
}

// How many parsers a resource limit leaves room for, `used` of it taken already.
rlim_t roomUnder(int resource, rlim_t used, rlim_t kept, rlim_t perParser)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return RLIM_INFINITY;
    const rlim_t taken = used + kept;
    return limit.rlim_cur > taken ? (limit.rlim_cur - taken) / perParser : 0;
}

} // namespace

std::uint64_t physicalMemoryBytes()
{
    static const std::uint64_t bytes = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                                       static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return bytes;
}

std::size_t tasksOfUser(uid_t user)
{
    std::size_t count = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/status";
        std::FILE* file = std::fopen(path.c_str(), "re");
        if (!file)
            continue;
        char line[256];
        unsigned long uid = ~0ul;
        unsigned long threads = 0;
        while (std::fgets(line, sizeof line, file)) {
            std::sscanf(line, "Uid: %lu", &uid);
            std::sscanf(line, "Threads: %lu", &threads);
        }
        std::fclose(file);
        if (uid == user)
            count += threads;
    }
    ::closedir(proc);
    return count;
}

std::uint64_t parserMemoryBudgetBytes()
{
    const std::uint64_t share = physicalMemoryBytes() / 4 * 3;
    const std::uint64_t available = memInfoBytes("MemAvailable");
    return available > 0 ? std::min(share, available) : share;
}

int parserProcessesAllowed(int wanted)
{
    rlim_t allowed = static_cast<rlim_t>(std::clamp(wanted, 1, std::max(QThread::idealThreadCount(), 1)));
    allowed = std::min(allowed, roomUnder(RLIMIT_NOFILE, openFiles(), FilesKept, FilesPerParser));
    // The superuser is not held to the process limit.
    if (::geteuid() != 0 && allowed > 1)
        allowed =
            std::min(allowed, roomUnder(RLIMIT_NPROC, tasksOfUser(::getuid()), TasksKept, TasksPerParser));
    return static_cast<int>(std::max<rlim_t>(allowed, 1));
}

ParserBudget::ParserBudget(std::uint64_t bytes, int parsers) : m_bytes(bytes), m_parsers(std::max(parsers, 1))
{}

void ParserBudget::join(const Member& member)
{
    m_members.push_back(&member);
}

void ParserBudget::leave(const Member& member)
{
    std::erase(m_members, &member);
    std::erase(m_alone, &member);
}

void ParserBudget::waitToRunAlone(const Member& member)
{
    if (std::ranges::find(m_alone, &member) == m_alone.end())
        m_alone.push_back(&member);
}

bool ParserBudget::mayRunAlone(const Member& member) const
{
    return !m_alone.empty() && m_alone.front() == &member &&
           std::ranges::none_of(m_members,
                                [&](const Member* other) { return other != &member && other->isParsing(); });
}

void ParserBudget::doneAlone(const Member& member)
{
    std::erase(m_alone, &member);
}

} // namespace orvello
