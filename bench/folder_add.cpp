// "Add All HTML File(s) In Folder" on a generated tree, through the real window (offscreen):
// how long the add takes, and the longest gap between two turns of the window's event loop.
//
//   folder_add TREE [FOLDERS FILES_PER_FOLDER]   (the tree is made when TREE does not exist)
//   -> files=100000 seconds=0.95 longest_gap_ms=31

#include "benchwindow.h"
#include "filelistview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

// Answers the extension prompt with "html" and the folder picker with the tree.
class ScriptedDialogs : public orvello::Dialogs
{
public:
    explicit ScriptedDialogs(QString folder) : m_folder(std::move(folder)) {}
    void showMessage(QWidget*, const QString&, const QString& text, orvello::MessageIcon) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool askYesNo(QWidget*, const QString&, const QString&) override { return false; }
    QString inputBox(QWidget*, const QString&, const QString&, const QString&) override
    {
        return QStringLiteral("html");
    }
    QStringList openFileNames(QWidget*, const QString&, const QString&) override { return {}; }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return m_folder; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    void openFolder(const QString&) override {}
    void setClipboard(const QString&, const QString&) override {}
    void showAbout(QWidget*, const QString&, const QString&) override {}
    void showAboutQt(QWidget*, const QString&) override {}

private:
    QString m_folder;
};

bool makeTree(const QString& root, int folders, int filesPerFolder)
{
    for (int f = 0; f < folders; ++f) {
        const QString folder = QStringLiteral("%1/group%2/part%3").arg(root).arg(f % 10).arg(f);
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < filesPerFolder; ++i) {
            QFile file(QStringLiteral("%1/page%2.html").arg(folder).arg(i));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write("<table><tr><td>x</td></tr></table>\n");
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 && argc != 4) {
        std::fputs("usage: folder_add TREE [FOLDERS FILES_PER_FOLDER]\n", stderr);
        return 2;
    }
    BenchEnvironment environment;
    QApplication app(argc, argv);
    const QString tree = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir(tree).exists() &&
        !makeTree(tree, argc == 4 ? std::atoi(argv[2]) : 100, argc == 4 ? std::atoi(argv[3]) : 1000)) {
        std::fputs("cannot make the tree\n", stderr);
        return 1;
    }

    ScriptedDialogs dialogs(tree);
    BenchWindow bench(dialogs);
    orvello::Form1& window = bench.window;

    EventLoopGaps gaps;
    QTimer::singleShot(0, [&] {
        gaps.start();
        QElapsedTimer add;
        add.start();
        window.PushButton5_Click();
        const double seconds = add.elapsed() / 1000.0;
        gaps.stop();
        std::printf("files=%d seconds=%.2f longest_gap_ms=%lld\n", window.entryCount(), seconds,
                    gaps.longestMs());
        app.quit();
    });
    return app.exec();
}
