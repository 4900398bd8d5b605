#pragma once

#include <QElapsedTimer>

namespace orvello {

// Lets the user interface handle its events while a long operation waits or works.
class EventPump
{
public:
    virtual ~EventPump() = default;
    // Handles what is queued and returns at once.
    virtual void processPendingEvents() = 0;
    // Sleeps until at least one event arrives (or a short while passes), then handles it.
    virtual void waitForEvents() = 0;
};

// Yields to the event loop at most every few milliseconds, for work made of many small steps
// (folders of a walk, files of a folder): a pass of the event loop costs far more than one
// step, so yielding at every step would dominate the work, while a 5 ms gap keeps the window
// responsive.
class Yielder
{
public:
    explicit Yielder(EventPump& pump) : m_pump(pump) {}
    void yield();

private:
    EventPump& m_pump;
    QElapsedTimer m_sinceYield;
};

// Thrown out of an event pump once the user has closed the main window during a long operation.
// It unwinds that operation up to the handler that started it, which nothing in between catches
// (it is no std::exception), so that every file and process is released by its owner on the way
// (an uncommitted output file leaves nothing behind) before the program ends.
struct ProgramClosing
{
};

// The Qt event loop of this thread.
class QtEventPump : public EventPump
{
public:
    void processPendingEvents() override;
    void waitForEvents() override;
};

} // namespace orvello
