#include "dialogs.h"
#include "form1.h"
#include "messageboxreporter.h"
#include "prefetchingdocumentloader.h"
#include "programfiles.h"
#include "settingsstore.h"
#include "windowcommandline.h"

#include <QApplication>
#include <QThread>
#include <clocale>

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, ""); // the output code page is the user's locale
    const QList<QByteArray> argumentBytes(argv, argv + argc);
    if (orvello::answersWithoutTheWindow(argumentBytes)) {
        QCoreApplication answering(argc, argv);                                       // needs no display
        orvello::readWindowCommandLine(QCoreApplication::arguments(), argumentBytes); // answers and ends
    }
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvello.Orvello")); // the icon on Wayland
    // QApplication has taken its own options out of argv.
    const orvello::WindowCommandLine commandLine =
        orvello::readWindowCommandLine(QCoreApplication::arguments(), argumentBytes);
    orvello::QtDialogs dialogs;
    orvello::MessageBoxReporter reporter(dialogs);
    orvello::SettingsStore settings;
    // Parser processes of their own, one per core, loading the files ahead of their turn, as the
    // batch command's do: a hostile file costs one report, never the list.
    const auto documents =
        orvello::PrefetchingDocumentLoader::overParserProcesses(QThread::idealThreadCount());
    orvello::Form1 window(dialogs, settings, reporter, *documents,
                          orvello::programFolder(QCoreApplication::applicationDirPath()));
    reporter.setOwner(&window);
    window.Form_Load();
    window.show();
    // The named files come as a drop on the list would, once the window is up.
    QMetaObject::invokeMethod(
        &window,
        [&] {
            window.ListView1_OLEDragDrop(commandLine.paths, commandLine.invalidNames, commandLine.missing);
        },
        Qt::QueuedConnection);
    return app.exec();
}
