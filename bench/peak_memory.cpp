// Runs a command and prints its wall time and the peak resident memory of the command itself
// and of its largest descendant (a parser worker), read from /proc every few milliseconds.
//
//   peak_memory COMMAND [ARG...]
//   -> seconds=2.31 main_peak_kib=41234 child_peak_kib=812345 status=0

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <dirent.h>

namespace {

// The whole of a small /proc file; empty when the process has gone meanwhile.
std::string readProcFile(pid_t pid, const char* name)
{
    std::string text;
    if (std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/" + name).c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// Peak resident KiB from the VmHWM line; atol skips the spaces after the six-character label and
// stops at " kB". A gone process, or one without the line, reads 0.
long highWaterKib(pid_t pid)
{
    const std::string status = readProcFile(pid, "status");
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

pid_t parentOf(pid_t pid)
{
    // The name in stat is in parentheses and may hold spaces or ')', so parsing starts after the
    // last ')': "123 (a b) S 45 ..." gives parent 45. Unreadable gives 0.
    const std::string text = readProcFile(pid, "stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

std::set<pid_t> descendantsOf(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            // Non-numeric entries such as "self" give 0 and are skipped.
            const pid_t pid = std::atoi(entry->d_name);
            if (pid > 0)
                parents[pid] = parentOf(pid);
        }
        closedir(proc);
    }
    std::set<pid_t> found{root};
    // Repeats until a pass adds nothing, because a grandchild may precede its parent in pid order.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (found.count(parent) && found.insert(pid).second)
                grew = true;
    }
    found.erase(root);
    return found;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fputs("usage: peak_memory COMMAND [ARG...]\n", stderr);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // argv ends with a null pointer, so argv + 1 is the command with its arguments.
        execvp(argv[1], argv + 1);
        std::perror("exec");
        _exit(127);
    }
    long mainPeak = 0;
    std::map<pid_t, long> childPeaks;
    int status = 0;
    for (int tick = 0;; ++tick) {
        mainPeak = std::max(mainPeak, highWaterKib(child));
        if (tick % 4 == 0) // the /proc scan costs more than one status read
            for (pid_t pid : descendantsOf(child))
                childPeaks[pid] = std::max(childPeaks[pid], highWaterKib(pid));
        for (auto& [pid, peak] : childPeaks)
            peak = std::max(peak, highWaterKib(pid));
        // Returns the pid only once the command has ended, reaping it; this tick's readings come
        // first.
        if (waitpid(child, &status, WNOHANG) == child)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long childPeak = 0;
    for (const auto& [pid, peak] : childPeaks)
        childPeak = std::max(childPeak, peak);
    std::printf("seconds=%.3f main_peak_kib=%ld child_peak_kib=%ld status=%d\n", seconds, mainPeak, childPeak,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
