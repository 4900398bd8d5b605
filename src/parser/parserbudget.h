#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <sys/types.h>
#include <vector>

namespace orvello {

// The memory of this machine.
std::uint64_t physicalMemoryBytes();

// What all parser processes of one run may hold together: three quarters of the physical memory,
// which leaves the machine usable, and never more than was available when it was asked.
std::uint64_t parserMemoryBudgetBytes();

// The processes and threads of a user, which its limit on processes (RLIMIT_NPROC) counts.
std::size_t tasksOfUser(uid_t user);

// How many of `wanted` parser processes to start: no more than there are cores to run them, and
// than the limits on processes (RLIMIT_NPROC) and open files (RLIMIT_NOFILE) leave room for; at
// least one. Fewer parsers are slower, never a failed file.
int parserProcessesAllowed(int wanted);

// One memory budget shared by the parser processes of a run. Each may hold its share; one that
// needs more stops, waits until the others are idle and then takes its file again with the
// whole budget, so that whether a file fits never depends on what else was loading meanwhile.
// No new load starts while one waits. Only a file that needs more than the whole budget fails.
class ParserBudget
{
public:
    // A parser process of the run, as the budget sees it.
    class Member
    {
    public:
        virtual ~Member() = default;
        virtual bool isParsing() const = 0; // holds memory for a file now
    };

    ParserBudget(std::uint64_t bytes, int parsers);

    std::uint64_t bytes() const { return m_bytes; }
    int parsers() const { return m_parsers; }
    std::uint64_t share() const { return m_bytes / static_cast<std::uint64_t>(m_parsers); }

    void join(const Member& member);
    void leave(const Member& member);

    // Queues a member that needs the whole budget; they take it in the order they asked.
    void waitToRunAlone(const Member& member);
    bool someoneWaits() const { return !m_alone.empty(); }
    // True when the member is first in line and no other member holds memory.
    bool mayRunAlone(const Member& member) const;
    // The member's file that needed the whole budget is done.
    void doneAlone(const Member& member);

private:
    std::uint64_t m_bytes;
    int m_parsers;
    std::vector<const Member*> m_members;
    std::deque<const Member*> m_alone; // the first runs alone once the others are idle
};

} // namespace orvello
