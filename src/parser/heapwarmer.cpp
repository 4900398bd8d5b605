#include "heapwarmer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvello {

namespace {

// How far the heap grows at once while warming: far enough that the warmer keeps ahead of a
// parser writing about 600 MB a second, little enough that a document's last step wastes little.
constexpr int TopPad = 64 << 20;
// malloc's own default, restored afterwards so that small documents keep a small heap.
constexpr int DefaultTopPad = 128 << 10;
constexpr std::size_t WarmStep = 4 << 20;

// The heap's end, rounded up to a page as its mapping is. The kernel's answer rather than
// sbrk(0), which reads a variable the parser's thread writes.
char* heapEnd()
{
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto end = static_cast<std::uintptr_t>(::syscall(SYS_brk, 0));
    return reinterpret_cast<char*>((end + pageSize - 1) & ~(pageSize - 1));
}

} // namespace

HeapWarmer::HeapWarmer()
{
    ::mallopt(M_TOP_PAD, TopPad);
    m_thread = std::thread([this] { run(); });
}

HeapWarmer::~HeapWarmer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
    ::mallopt(M_TOP_PAD, DefaultTopPad);
}

void HeapWarmer::run()
{
    char* warmed = heapEnd();
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        lock.unlock();
        char* const end = heapEnd();
        if (end < warmed) // the heap was trimmed: what lies below is in use, or was warmed
            warmed = end;
        while (warmed < end) {
            const std::size_t step = std::min<std::size_t>(WarmStep, static_cast<std::size_t>(end - warmed));
            if (::madvise(warmed, step, MADV_POPULATE_WRITE) != 0) {
                if (errno == EINVAL) // a kernel without it
                    return;
                break; // trimmed meanwhile: the next look at the heap's end says where it is
            }
            warmed += step;
        }
        lock.lock();
        m_wake.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_quit; });
    }
}

} // namespace orvello
