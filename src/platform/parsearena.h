#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace orvello {

// How a parser process ends when the arena cannot grow: its parent reports "Out of memory".
inline constexpr int OutOfMemoryExitStatus = 86;

// The parser's memory: freed blocks are kept in size classes for reuse, and the whole arena is
// dropped at once when the document is done. Dropping it instead of freeing the tree node by
// node is what makes freeing cheap and non-recursive (a deep tree cannot overflow the stack).
//
// Once a document's tree grows past a few MiB, a second thread faults in the pages just ahead of
// what the parser uses: the kernel's work of handing out fresh pages, a tenth of a big parse,
// then runs beside the parser instead of in its way.
class ParseArena
{
public:
    ParseArena();
    ~ParseArena();
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    void* allocate(std::size_t size);
    void deallocate(void* block);
    // Forgets every block; the start of the first chunk stays mapped for the next document.
    void reset();

    // For GumboOptions::allocator / deallocator with the arena as userdata.
    static void* allocateFor(void* arena, std::size_t size);
    static void deallocateFor(void* arena, void* block);

private:
    struct Chunk
    {
        char* begin;
        std::size_t size;
    };
    static constexpr int ClassCount = 256;

    class PageWarmer;

    void addChunk(std::size_t atLeast);
    void warmAhead();
    void stopWarming();

    std::vector<Chunk> m_chunks;
    char* m_next = nullptr;
    char* m_end = nullptr;
    // Once allocation passes this, the warmer is asked to go further ahead.
    char* m_warmFrom = nullptr;
    void* m_free[ClassCount] = {};
    std::unique_ptr<PageWarmer> m_warmer;
};

} // namespace orvello
