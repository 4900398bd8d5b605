#pragma once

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

// The Qt event loop of this thread.
class QtEventPump : public EventPump
{
public:
    void processPendingEvents() override;
    void waitForEvents() override;
};

} // namespace orvello
