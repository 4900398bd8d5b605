#include "dialogs.h"
#include "form1.h"
#include "messageboxreporter.h"
#include "prefetchingdocumentloader.h"
#include "programfiles.h"
#include "settingsstore.h"

#include <QApplication>
#include <QThread>
#include <clocale>

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, ""); // the output code page is the user's locale
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvello.Orvello")); // the icon on Wayland
    orvello::QtDialogs dialogs;
    orvello::MessageBoxReporter reporter(dialogs);
    orvello::SettingsStore settings;
    // Parser processes of their own, one per core, loading the files ahead of their turn, as the
    // batch command's do: a hostile file costs one report, never the list.
    const auto documents =
        orvello::PrefetchingDocumentLoader::overParserProcesses(QThread::idealThreadCount());
    orvello::Form1 window(dialogs, settings, reporter, *documents,
                          orvello::programFolder(QCoreApplication::applicationDirPath()));
    window.Form_Load();
    window.show();
    return app.exec();
}
