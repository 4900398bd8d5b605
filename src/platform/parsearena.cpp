#include "parsearena.h"

#include <bit>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace orvello {

namespace {

// Blocks are 8-byte aligned, which every parser structure needs (pointers and sizes, no long
// double); a 16-byte header would cost a tenth more memory on a big document.
constexpr std::size_t Header = 8;
constexpr std::size_t ChunkSize = std::size_t(64) << 20;

// Size classes: multiples of 8 up to 1 KiB, then four classes per power of two, so that
// rounding wastes at most a fifth of a block.
int classOf(std::size_t size)
{
    if (size <= 1024)
        return static_cast<int>((size + 7) / 8); // 0 .. 128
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
    return (std::size_t(1) << (power - 1)) + static_cast<std::size_t>(step + 1) * (std::size_t(1) << (power - 3));
}

} // namespace

ParseArena::~ParseArena()
{
    for (const Chunk& chunk : m_chunks)
        ::munmap(chunk.begin, chunk.size);
}

void ParseArena::addChunk(std::size_t atLeast)
{
    const std::size_t size = atLeast > ChunkSize ? (atLeast + ChunkSize - 1) / ChunkSize * ChunkSize : ChunkSize;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    // No MADV_HUGEPAGE: measured on a 100 MB document, large pages doubled the kernel's time
    // (compaction) and made the whole parse 15% slower.
    m_chunks.push_back({static_cast<char*>(memory), size});
    m_next = static_cast<char*>(memory);
    m_end = m_next + size;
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
    *reinterpret_cast<std::uint32_t*>(start) = static_cast<std::uint32_t>(sizeClass);
    return start + Header;
}

void ParseArena::deallocate(void* block)
{
    if (!block)
        return;
    const int sizeClass = static_cast<int>(*reinterpret_cast<std::uint32_t*>(static_cast<char*>(block) - Header));
    *static_cast<void**>(block) = m_free[sizeClass];
    m_free[sizeClass] = block;
}

void ParseArena::reset()
{
    for (std::size_t i = 1; i < m_chunks.size(); ++i)
        ::munmap(m_chunks[i].begin, m_chunks[i].size);
    if (!m_chunks.empty()) {
        m_chunks.resize(1);
        // Keep the first pages warm for the next small document; give the rest back so that a
        // worker between files stays small.
        constexpr std::size_t KeptWarm = std::size_t(8) << 20;
        ::madvise(m_chunks[0].begin + KeptWarm, m_chunks[0].size - KeptWarm, MADV_DONTNEED);
        m_next = m_chunks[0].begin;
        m_end = m_next + m_chunks[0].size;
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
