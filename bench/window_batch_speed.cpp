// The same files through the real window (offscreen, its own parser processes) and through
// orvello-cli, alternating, each into a fresh output folder: how long each takes, and the longest
// gap between two turns of the window's event loop. The fastest run of each counts.
//
//   window_batch_speed FOLDER [RUNS]   (every *.html file in FOLDER; RUNS defaults to 3)
//   -> files=1000 cli_seconds=0.93 window_seconds=0.98 ratio=1.05 longest_gap_ms=12

#include "benchwindow.h"
#include "filelistview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Answers nothing; counts the error reports and notes the messages.
class CountingDialogs : public orvello::Dialogs
{
public:
    void showMessage(QWidget*, const QString& title, const QString& text, orvello::MessageIcon) override
    {
        if (title == QLatin1String("Application Error"))
            ++reports;
        else
            lastMessage = text;
    }
    bool askYesNo(QWidget*, const QString&, const QString&) override { return false; }
    QString inputBox(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(QWidget*, const QString&, const QString&) override { return {}; }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    void openFolder(const QString&) override {}
    void setClipboard(const QString&, const QString&) override {}
    void showAbout(QWidget*, const QString&, const QString&) override {}
    void showAboutQt(QWidget*, const QString&) override {}

    int reports = 0;
    QString lastMessage;
};

QString freshFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

double runCli(const QStringList& files, const QString& output)
{
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer run;
    run.start();
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/orvello-cli"),
              QStringList{QStringLiteral("--output-dir"), output} + files);
    cli.waitForFinished(-1);
    const double seconds = run.elapsed() / 1000.0;
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        std::fprintf(stderr, "orvello-cli ended with %d\n", cli.exitCode());
    return seconds;
}

struct WindowRun
{
    double seconds;
    long long longestGapMs;
};

// From the click on "Start Converting" to the end of the run; the window and its list are made
// before, and its parser processes start with the run, as the batch command's do.
WindowRun runWindow(const QStringList& files, const QString& output)
{
    CountingDialogs dialogs;
    BenchWindow bench(dialogs);
    orvello::Form1& window = bench.window;
    window.findChild<QAbstractButton*>(QStringLiteral("Option7"))->click();
    window.findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(output);
    window.findChild<orvello::FileListView*>(QStringLiteral("ListView1"))->addEntries(files);
    QCoreApplication::processEvents();

    EventLoopGaps gaps;
    WindowRun result{};
    QTimer::singleShot(0, [&] {
        gaps.start();
        QElapsedTimer run;
        run.start();
        window.PushButton2_Click();
        result.seconds = run.elapsed() / 1000.0;
        gaps.stop();
        QCoreApplication::exit();
    });
    QCoreApplication::exec();
    result.longestGapMs = gaps.longestMs();
    if (dialogs.reports > 0 || dialogs.lastMessage != QLatin1String("Done."))
        std::fprintf(stderr, "the window reported %d errors and said \"%s\"\n", dialogs.reports,
                     qPrintable(dialogs.lastMessage));
    return result;
}

// Whether two folders hold the same files with the same bytes.
bool sameFiles(const QString& one, const QString& other)
{
    const QStringList names = QDir(one).entryList(QDir::Files, QDir::Name);
    if (names != QDir(other).entryList(QDir::Files, QDir::Name))
        return false;
    return std::ranges::all_of(names, [&](const QString& name) {
        QFile first(one + u'/' + name);
        QFile second(other + u'/' + name);
        return first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly) &&
               first.readAll() == second.readAll();
    });
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 && argc != 3) {
        std::fputs("usage: window_batch_speed FOLDER [RUNS]\n", stderr);
        return 2;
    }
    BenchEnvironment environment;
    QApplication app(argc, argv);

    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QStringList files;
    for (const QString& name : folder.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
        files << folder.absoluteFilePath(name);
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir outputs;

    double bestCli = std::numeric_limits<double>::max();
    double bestWindow = std::numeric_limits<double>::max();
    long long longestGapMs = 0;
    for (int run = 1; run <= runs; ++run) {
        const QString cliOutput = freshFolder(outputs.filePath(QStringLiteral("cli")));
        const QString windowOutput = freshFolder(outputs.filePath(QStringLiteral("window")));
        const double cli = runCli(files, cliOutput);
        const WindowRun window = runWindow(files, windowOutput);
        if (!sameFiles(cliOutput, windowOutput))
            std::fputs("the window and orvello-cli wrote different files\n", stderr);
        std::printf("run %d: cli %.2f s, window %.2f s, longest gap %lld ms\n", run, cli, window.seconds,
                    window.longestGapMs);
        std::fflush(stdout);
        bestCli = std::min(bestCli, cli);
        bestWindow = std::min(bestWindow, window.seconds);
        longestGapMs = std::max(longestGapMs, window.longestGapMs);
    }
    std::printf("files=%lld cli_seconds=%.2f window_seconds=%.2f ratio=%.2f longest_gap_ms=%lld\n",
                static_cast<long long>(files.size()), bestCli, bestWindow, bestWindow / bestCli,
                longestGapMs);
    return 0;
}
