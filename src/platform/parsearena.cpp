#include "parsearena.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <thread>

namespace orvello {

namespace {

// Blocks are 8-byte aligned, which every parser structure needs (pointers and sizes, no long
// double); a 16-byte header would cost a tenth more memory on a big document.
constexpr std::size_t Header = 8;
constexpr std::size_t ChunkSize = std::size_t(64) << 20;
// Pages kept between documents, so that small ones never fault.
constexpr std::size_t KeptWarm = std::size_t(8) << 20;
// How far ahead of the parser pages are faulted in: little enough to add nothing that matters
// to a big document's peak, far enough that the parser never catches up.
constexpr std::size_t WarmAhead = std::size_t(16) << 20;
constexpr std::size_t WarmStep = std::size_t(2) << 20;
constexpr std::uintptr_t PageSize = 4096;

// Size classes: multiples of 8 up to 1 KiB, then four classes per power of two, so that
// rounding wastes at most a fifth of a block.
int classOf(std::size_t size)
{
    if (size <= 1024)
        return static_cast<int>((size + 7) / 8);                  // 0 .. 128
    const int power = static_cast<int>(std::bit_width(size - 1)); // 2^(power-1) < size <= 2^power
    const std::size_t quarter = std::size_t(1) << (power - 3);
    const int step = static_cast<int>((size - 1 - (std::size_t(1) << (power - 1))) / quarter); // 0 .. 3
    return 128 + (power - 11) * 4 + step + 1;
}

std::size_t classSize(int sizeClass)
{
    if (sizeClass <= 128)
        return static_cast<std::size_t>(sizeClass) * 8;
    const int power = (sizeClass - 129) / 4 + 11;
    const int step = (sizeClass - 129) % 4;
    return (std::size_t(1) << (power - 1)) +
           static_cast<std::size_t>(step + 1) * (std::size_t(1) << (power - 3));
}

} // namespace

// Faults in a range of pages on its own thread, a step at a time. MADV_POPULATE_WRITE never
// touches what the parser may already have written; where the kernel lacks it, warming stops.
class ParseArena::PageWarmer
{
public:
    PageWarmer() : m_thread([this] { run(); }) {}
    ~PageWarmer()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // Replaces what is still to do with [from, to); both lie in one mapping of the arena.
    void warm(char* from, char* to)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_from = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(from) & ~(PageSize - 1));
            m_to = to;
        }
        m_wake.notify_one();
    }
    // Returns once nothing is being faulted in any more, so that the arena may unmap.
    void stop()
    {
        std::unique_lock lock(m_mutex);
        m_from = m_to = nullptr;
        m_idle.wait(lock, [this] { return !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_from < m_to; });
            if (m_quit)
                return;
            char* const from = m_from;
            char* const to = std::min(m_to, from + WarmStep);
            m_from = to;
            m_busy = true;
            lock.unlock();
            const bool warmed =
                ::madvise(from, static_cast<std::size_t>(to - from), MADV_POPULATE_WRITE) == 0;
            lock.lock();
            m_busy = false;
            m_idle.notify_all();
            if (!warmed) // an old kernel: the parser faults its pages itself, as without us
                break;
        }
        m_wake.wait(lock, [this] { return m_quit; });
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    char* m_from = nullptr;
    char* m_to = nullptr;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread; // last: it starts with every other member ready
};

ParseArena::ParseArena() = default;

ParseArena::~ParseArena()
{
    stopWarming();
    for (const Chunk& chunk : m_chunks)
        ::munmap(chunk.begin, chunk.size);
}

void ParseArena::warmAhead()
{
    if (!m_warmer)
        m_warmer = std::make_unique<PageWarmer>();
    char* const to = m_end - m_next > static_cast<std::ptrdiff_t>(WarmAhead) ? m_next + WarmAhead : m_end;
    m_warmer->warm(m_next, to);
    m_warmFrom = m_next + WarmAhead / 2;
}

void ParseArena::stopWarming()
{
    if (m_warmer)
        m_warmer->stop();
}

void ParseArena::addChunk(std::size_t atLeast)
{
    const std::size_t size =
        atLeast > ChunkSize ? (atLeast + ChunkSize - 1) / ChunkSize * ChunkSize : ChunkSize;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    // No MADV_HUGEPAGE: measured on a 100 MB document, large pages doubled the kernel's time
    // (compaction) and made the whole parse 15% slower.
    m_chunks.push_back({static_cast<char*>(memory), size});
    m_next = static_cast<char*>(memory);
    m_end = m_next + size;
    // The first chunk's start is warm from earlier documents; a small one never needs the warmer.
    m_warmFrom = m_chunks.size() == 1 ? m_next + KeptWarm / 2 : m_next;
}

void* ParseArena::allocate(std::size_t size)
{
    const int sizeClass = classOf(size == 0 ? 1 : size);
    if (sizeClass >= ClassCount)
        throw std::bad_alloc();
    if (void* block = m_free[sizeClass]) {
        m_free[sizeClass] = *static_cast<void**>(block);
        return block;
    }
    const std::size_t needed = Header + classSize(sizeClass);
    if (static_cast<std::size_t>(m_end - m_next) < needed)
        addChunk(needed);
    char* start = m_next;
    m_next += needed;
    if (m_next > m_warmFrom)
        warmAhead();
    *reinterpret_cast<std::uint32_t*>(start) = static_cast<std::uint32_t>(sizeClass);
    return start + Header;
}

void ParseArena::deallocate(void* block)
{
    if (!block)
        return;
    const int sizeClass =
        static_cast<int>(*reinterpret_cast<std::uint32_t*>(static_cast<char*>(block) - Header));
    *static_cast<void**>(block) = m_free[sizeClass];
    m_free[sizeClass] = block;
}

void ParseArena::reset()
{
    stopWarming();
    for (std::size_t i = 1; i < m_chunks.size(); ++i)
        ::munmap(m_chunks[i].begin, m_chunks[i].size);
    if (!m_chunks.empty()) {
        m_chunks.resize(1);
        // Keep the first pages warm for the next small document; give the rest back so that a
        // worker between files stays small.
        ::madvise(m_chunks[0].begin + KeptWarm, m_chunks[0].size - KeptWarm, MADV_DONTNEED);
        m_next = m_chunks[0].begin;
        m_end = m_next + m_chunks[0].size;
        m_warmFrom = m_next + KeptWarm / 2;
    }
    for (void*& head : m_free)
        head = nullptr;
}

void* ParseArena::allocateFor(void* arena, std::size_t size)
{
    try {
        return static_cast<ParseArena*>(arena)->allocate(size);
    } catch (const std::bad_alloc&) {
        // The parser cannot fail an allocation and unwinding through C is undefined: end the
        // process, which the parser worker's parent reports as "Out of memory".
        std::_Exit(OutOfMemoryExitStatus);
    }
}

void ParseArena::deallocateFor(void* arena, void* block)
{
    static_cast<ParseArena*>(arena)->deallocate(block);
}

} // namespace orvello
