#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// Measures how long the window could not answer: a turn of the event loop is a tick of a 1 ms
// timer, and the longest gap between two ticks is the longest pause.
class EventLoopGaps
{
public:
    EventLoopGaps()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            if (m_sinceTick.isValid())
                m_longestMs = std::max(m_longestMs, m_sinceTick.elapsed());
            m_sinceTick.start();
            ++m_turns;
        });
    }
    void start() { m_ticker.start(1); }
    void stop() { m_ticker.stop(); }
    long long longestMs() const { return m_longestMs; }
    long turns() const { return m_turns; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestMs = 0;
    long m_turns = 0;
};
