/*
 * Runs this thread's Qt event loop for QtEventPump, and limits Yielder to one pass per 5 ms.
 */
#include "eventpump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace orvello {

void QtEventPump::processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::waitForEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void Yielder::yield()
{
    constexpr qint64 IntervalMs = 5;
    // An invalid timer means there has been no pass yet, so the first call always pumps.
    if (m_sinceYield.isValid() && !m_sinceYield.hasExpired(IntervalMs))
        return;
    m_pump.processPendingEvents();
    m_sinceYield.start();
}

} // namespace orvello
