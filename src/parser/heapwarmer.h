#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvello {

// While it lives, a second thread faults in the pages the heap grows by, ahead of the thread
// that will write them. A big parse builds its tree from the heap, and about a quarter of its
// time was the kernel handing out fresh pages one fault at a time, while the second core waited
// for the next file. The heap then grows in large steps (malloc's top pad), so that the warmer
// has room to run ahead. MADV_POPULATE_WRITE never changes what is written; on a kernel without
// it the warmer stops and the parser faults its own pages, as without it.
class HeapWarmer
{
public:
    HeapWarmer();
    ~HeapWarmer();
    HeapWarmer(const HeapWarmer&) = delete;
    HeapWarmer& operator=(const HeapWarmer&) = delete;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    std::thread m_thread; // last: it starts with every other member ready
};

} // namespace orvello
