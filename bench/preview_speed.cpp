// The table preview of one file (offscreen, its own parser process) against orvello-cli
// converting the same file, alternating: how long until the preview shows its first rows, how
// long the conversion takes, and the longest gap between two turns of the window's event loop
// while the preview reads the file and while it scrolls from the first row to the last, fifty
// pages a turn. The fastest run of each counts; the longest gaps are the longest of all runs.
//
//   preview_speed FILE.html [RUNS]   (RUNS defaults to 3)
//   -> rows=200000 cli_seconds=2.10 preview_seconds=2.05 ratio=0.98 load_gap_ms=9 scroll_gap_ms=14

#include "benchwindow.h"
#include "messageboxreporter.h"
#include "previewwindow.h"
#include "tablepreviewmodel.h"
#include "workerdocumentloader.h"

#include <QApplication>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

double runCli(const QString& file)
{
    QTemporaryDir output;
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer run;
    run.start();
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/orvello-cli"),
              {QStringLiteral("--quiet"), QStringLiteral("--output-dir"), output.path(), file});
    cli.waitForFinished(-1);
    return run.elapsed() / 1000.0;
}

// Notes when a view is first painted with rows.
class FirstRowsPainted : public QObject
{
public:
    explicit FirstRowsPainted(QTableView* view) : m_view(view) { view->viewport()->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_view->model() && m_view->model()->rowCount() > 0)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
    bool painted = false;

private:
    QTableView* m_view;
};

struct PreviewRun
{
    double seconds = 0;
    qint64 loadGapMs = 0;
    qint64 scrollGapMs = 0;
    int rows = 0;
};

PreviewRun runPreview(const QString& file, orvello::Dialogs& dialogs, orvello::ErrorReporter& reporter,
                      orvello::SettingsStore& settings)
{
    PreviewRun result;
    QElapsedTimer run;
    EventLoopGaps loadGaps;
    loadGaps.start();
    run.start();
    orvello::PreviewWindow preview(file, {QStringLiteral(","), {}, file}, dialogs, reporter, settings,
                                   [] { return std::make_unique<orvello::WorkerDocumentLoader>(); });
    preview.show();
    auto* grid = preview.findChild<QTableView*>(QStringLiteral("TableGrid"));
    const FirstRowsPainted firstRows(grid);
    while (!firstRows.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result.seconds = run.elapsed() / 1000.0;
    loadGaps.stop();
    result.loadGapMs = loadGaps.longestMs();
    result.rows = preview.grid()->rowCount();

    // Fifty pages a turn of the event loop, down to the last row.
    EventLoopGaps scrollGaps;
    scrollGaps.start();
    QScrollBar* scrollBar = grid->verticalScrollBar();
    while (scrollBar->value() < scrollBar->maximum()) {
        scrollBar->setValue(scrollBar->value() + scrollBar->pageStep() * 50);
        QCoreApplication::processEvents();
    }
    grid->scrollToBottom();
    QCoreApplication::processEvents();
    scrollGaps.stop();
    result.scrollGapMs = scrollGaps.longestMs();
    preview.close();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: preview_speed FILE.html [RUNS]\n", stderr);
        return 2;
    }
    BenchEnvironment environment;
    QApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;

    orvello::QtDialogs dialogs;
    orvello::MessageBoxReporter reporter(dialogs);
    orvello::SettingsStore settings;
    double cliBest = std::numeric_limits<double>::max();
    double previewBest = std::numeric_limits<double>::max();
    qint64 loadGap = 0;
    qint64 scrollGap = 0;
    int rows = 0;
    for (int pass = 0; pass < runs; ++pass) {
        cliBest = std::min(cliBest, runCli(file));
        const PreviewRun preview = runPreview(file, dialogs, reporter, settings);
        previewBest = std::min(previewBest, preview.seconds);
        loadGap = std::max(loadGap, preview.loadGapMs);
        scrollGap = std::max(scrollGap, preview.scrollGapMs);
        rows = preview.rows;
    }
    std::printf(
        "rows=%d cli_seconds=%.2f preview_seconds=%.2f ratio=%.2f load_gap_ms=%lld scroll_gap_ms=%lld\n",
        rows, cliBest, previewBest, previewBest / cliBest, loadGap, scrollGap);
    return 0;
}
