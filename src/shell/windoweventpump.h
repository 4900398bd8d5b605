#pragma once

#include "eventpump.h"

namespace orvello {

// The main window's event loop as long operations see it: once the window has been closed, the
// next yield throws ProgramClosing instead of returning.
class WindowEventPump : public EventPump
{
public:
    void processPendingEvents() override;
    void waitForEvents() override;

    void setClosing() { m_closing = true; }
    bool isClosing() const { return m_closing; }

private:
    void throwIfClosing() const;

    QtEventPump m_events;
    bool m_closing = false;
};

} // namespace orvello
