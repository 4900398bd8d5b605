#pragma once

#include "dialogs.h"
#include "form1.h"
#include "messageboxreporter.h"
#include "prefetchingdocumentloader.h"
#include "settingsstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <ctime>

// What a window benchmark runs in: the offscreen platform, a fresh settings store (not the
// user's) and the user's locale. Made before the application.
struct BenchEnvironment
{
    BenchEnvironment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", settingsFolder.path().toLocal8Bit());
        std::setlocale(LC_ALL, "");
    }
    QTemporaryDir settingsFolder;
};

// The real window as the program starts it (real parser processes), answering its dialogs
// through `dialogs`. The caller has pointed the settings store at a fresh folder.
class BenchWindow
{
public:
    explicit BenchWindow(orvello::Dialogs& dialogs)
        : m_reporter(dialogs),
          m_documents(orvello::PrefetchingDocumentLoader::overParserProcesses(QThread::idealThreadCount())),
          window(dialogs, m_settings, m_reporter, *m_documents, QCoreApplication::applicationDirPath())
    {
        window.Form_Load();
        window.show();
    }

private:
    orvello::MessageBoxReporter m_reporter;
    orvello::SettingsStore m_settings;
    std::unique_ptr<orvello::PrefetchingDocumentLoader> m_documents;

public:
    orvello::Form1 window;
};

// Measures how long the window could not answer: a turn of the event loop is a tick of a 1 ms
// timer, and the longest gap between two ticks is the longest pause.
class EventLoopGaps
{
public:
    EventLoopGaps()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            if (m_sinceTick.isValid() && m_sinceTick.elapsed() > m_longestMs) {
                m_longestMs = m_sinceTick.elapsed();
                m_longestEndedMs = m_sinceStart.elapsed();
            }
            const qint64 cpuNs = threadCpuNs();
            if (m_sinceTick.isValid())
                m_longestCpuMs = std::max(m_longestCpuMs, (cpuNs - m_cpuAtTickNs) / 1000000);
            m_cpuAtTickNs = cpuNs;
            m_sinceTick.start();
            ++m_turns;
        });
    }
    void start()
    {
        m_sinceStart.start();
        m_ticker.start(1);
    }
    void stop() { m_ticker.stop(); }
    long long longestMs() const { return m_longestMs; }
    // When the longest gap ended, counted from start().
    long long longestEndedMs() const { return m_longestEndedMs; }
    long turns() const { return m_turns; }
    // The most processor time the loop's thread spent between two turns: the longest gap less the
    // time other programs had the processor, which a busy machine adds.
    long long longestCpuMs() const { return m_longestCpuMs; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sinceTick;
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    qint64 m_longestMs = 0;
    qint64 m_longestCpuMs = 0;
    qint64 m_cpuAtTickNs = 0;
    qint64 m_longestEndedMs = 0;
    long m_turns = 0;
};
