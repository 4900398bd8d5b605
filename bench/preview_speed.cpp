// The table preview of one file, opened from the main window's list (offscreen, the preview's own
// parser process), against orvello-cli
// converting the same file, alternating: how long until the preview shows its first rows, how
// long the conversion takes, and the longest gap between two turns of the window's event loop
// while the preview reads the file and while it scrolls from the first row to the last, fifty
// pages a turn. The fastest run of each counts; the longest gaps are the longest of all runs.
//
//   preview_speed FILE.html [RUNS]   (RUNS defaults to 3)
//   -> rows=200000 cli_seconds=2.10 preview_seconds=2.05 ratio=0.98 load_gap_ms=9 load_cpu_ms=8
//      scroll_gap_ms=14 scroll_cpu_ms=12
//   (*_cpu_ms: the most processor time the window's thread took between two turns, which other
//   programs on a busy machine do not lengthen)
//
//   preview_speed --first-rows FILE.html
//   one preview, ended once its first rows are painted: a whole process to time against orvello-cli
//   -> rows=200000 preview_seconds=2.05 load_gap_ms=9 load_cpu_ms=8

#include "benchwindow.h"
#include "filelistview.h"
#include "previewwindow.h"
#include "tablepreviewmodel.h"

#include <QApplication>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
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
    qint64 loadCpuMs = 0; // the most processor time between two turns
    qint64 scrollCpuMs = 0;
    int rows = 0;
};

// Opens the preview of the main window's only entry, as Space on it does.
PreviewRun runPreview(orvello::Form1& window, bool scroll = true)
{
    PreviewRun result;
    QElapsedTimer run;
    EventLoopGaps loadGaps;
    loadGaps.start();
    run.start();
    window.mnuPreviewTables_Click();
    orvello::PreviewWindow& preview = *window.previewWindows().constFirst();
    auto* grid = preview.findChild<QTableView*>(QStringLiteral("TableGrid"));
    const FirstRowsPainted firstRows(grid);
    while (!firstRows.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result.seconds = run.elapsed() / 1000.0;
    loadGaps.stop();
    result.loadGapMs = loadGaps.longestMs();
    result.loadCpuMs = loadGaps.longestCpuMs();
    result.rows = preview.grid()->rowCount();
    if (!scroll)
        return result;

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
    result.scrollCpuMs = scrollGaps.longestCpuMs();
    preview.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the next run opens a new one
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool firstRowsOnly = argc == 3 && std::strcmp(argv[1], "--first-rows") == 0;
    if (argc < 2 || argc > 3) {
        std::fputs("usage: preview_speed FILE.html [RUNS] | --first-rows FILE.html\n", stderr);
        return 2;
    }
    BenchEnvironment environment;
    QApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[firstRowsOnly ? 2 : 1]);
    const int runs = argc == 3 && !firstRowsOnly ? std::max(1, std::atoi(argv[2])) : 3;

    // The main window first, as the program shows it, with the file listed and selected.
    orvello::QtDialogs dialogs;
    BenchWindow bench(dialogs);
    auto* list = bench.window.findChild<orvello::FileListView*>(QStringLiteral("ListView1"));
    list->addEntry(file);
    list->setCurrentItem(list->topLevelItem(0));
    QCoreApplication::processEvents();
    if (firstRowsOnly) {
        const PreviewRun preview = runPreview(bench.window, false);
        std::printf("rows=%d preview_seconds=%.2f load_gap_ms=%lld load_cpu_ms=%lld\n", preview.rows,
                    preview.seconds, preview.loadGapMs, preview.loadCpuMs);
        return 0;
    }
    double cliBest = std::numeric_limits<double>::max();
    double previewBest = std::numeric_limits<double>::max();
    qint64 loadGap = 0;
    qint64 scrollGap = 0;
    qint64 loadCpu = 0;
    qint64 scrollCpu = 0;
    int rows = 0;
    for (int pass = 0; pass < runs; ++pass) {
        cliBest = std::min(cliBest, runCli(file));
        const PreviewRun preview = runPreview(bench.window);
        previewBest = std::min(previewBest, preview.seconds);
        loadGap = std::max(loadGap, preview.loadGapMs);
        scrollGap = std::max(scrollGap, preview.scrollGapMs);
        loadCpu = std::max(loadCpu, preview.loadCpuMs);
        scrollCpu = std::max(scrollCpu, preview.scrollCpuMs);
        rows = preview.rows;
    }
    std::printf("rows=%d cli_seconds=%.2f preview_seconds=%.2f ratio=%.2f load_gap_ms=%lld load_cpu_ms=%lld "
                "scroll_gap_ms=%lld scroll_cpu_ms=%lld\n",
                rows, cliBest, previewBest, previewBest / cliBest, loadGap, loadCpu, scrollGap, scrollCpu);
    return 0;
}
