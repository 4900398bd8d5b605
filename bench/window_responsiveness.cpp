// Converts one file through the real window (offscreen, real parser process) and measures the
// longest gap between two turns of the window's event loop while it runs.
//
//   window_responsiveness FILE.html
//   -> seconds=14.2 longest_gap_ms=12 at_ms=8031 turns=9876

#include "benchwindow.h"
#include "filelistview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: window_responsiveness FILE.html\n", stderr);
        return 2;
    }
    BenchEnvironment environment;
    QApplication app(argc, argv);

    orvello::QtDialogs dialogs;
    BenchWindow bench(dialogs);
    orvello::Form1& window = bench.window;
    window.findChild<QAbstractButton*>(QStringLiteral("Option6"))->click(); // next to the input
    window.findChild<orvello::FileListView*>(QStringLiteral("ListView1"))
        ->addEntry(QString::fromLocal8Bit(argv[1]));

    EventLoopGaps gaps;
    // Answers "Done." (and any report) as a user would, so that the run can end.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });

    QElapsedTimer run;
    QTimer::singleShot(0, [&] {
        gaps.start();
        answerer.start(50);
        run.start();
        window.PushButton2_Click();
        gaps.stop();
        std::printf("seconds=%.2f longest_gap_ms=%lld at_ms=%lld turns=%ld\n", run.elapsed() / 1000.0,
                    gaps.longestMs(), gaps.longestEndedMs(), gaps.turns());
        app.quit();
    });
    return app.exec();
}
