/*
 * Wraps the Qt event pump so that every yield of a long operation ends by throwing ProgramClosing
 * once setClosing has been called.
 */
#include "windoweventpump.h"

namespace orvello {

void WindowEventPump::processPendingEvents()
{
    throwIfClosing();
    m_events.processPendingEvents();
    // Checks again after the events, because the window may have been closed while they were
    // handled.
    throwIfClosing();
}

void WindowEventPump::waitForEvents()
{
    throwIfClosing();
    m_events.waitForEvents();
    throwIfClosing();
}

void WindowEventPump::throwIfClosing() const
{
    if (m_closing)
        throw ProgramClosing();
}

} // namespace orvello
