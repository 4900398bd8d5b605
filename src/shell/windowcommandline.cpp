#include "windowcommandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

namespace orvello {

namespace {

// The options QGuiApplication, QApplication and the X11 platform take out of the command line
// themselves: known here so that a usage error can be told before they are taken out. Those
// with a value take it from the next argument or after "=".
void addQtOptions(QCommandLineParser& parser)
{
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "geometry", "title", "icon", "session", "display",
                             "name", "style", "stylesheet", "qmljsdebugger"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : {"reverse", "widgetcount", "sync", "nograb", "dograb", "testability"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The window's own options and its files; Qt's options are known but not shown.
void describe(QCommandLineParser& parser)
{
    // Qt's options are single words after one dash (-style fusion).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Opens the window that turns the tables inside HTML files into CSV files."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("HTML files to add to the list, as if dropped on it; a folder adds every file in it "
                       "and in its subfolders."),
        QStringLiteral("[FILE...]"));
    addQtOptions(parser);
}

} // namespace

WindowCommandLine readWindowCommandLine(const QStringList& arguments, const QList<QByteArray>& argumentBytes)
{
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVELLO_VERSION));
    QCommandLineParser parser;
    describe(parser);
    parser.process(arguments);

    WindowCommandLine commandLine;
    // A decoded argument that is none of the given ones lost bytes that are not valid UTF-8.
    const QSet<QByteArray> givenArguments(argumentBytes.cbegin(), argumentBytes.cend());
    for (const QString& name : parser.positionalArguments()) {
        if (!givenArguments.contains(name.toUtf8())) {
            ++commandLine.invalidNames;
            continue;
        }
        const QFileInfo file(name);
        // The list holds full paths; a mistyped name is told, not listed.
        (file.exists() ? commandLine.paths : commandLine.missing) << file.absoluteFilePath();
    }
    return commandLine;
}

bool answersWithoutTheWindow(const QList<QByteArray>& argumentBytes)
{
    QStringList arguments;
    for (const QByteArray& argument : argumentBytes)
        arguments << QString::fromLocal8Bit(argument);
    QCommandLineParser parser;
    describe(parser);
    return !parser.parse(arguments) || parser.isSet(QStringLiteral("help")) ||
           parser.isSet(QStringLiteral("help-all")) || parser.isSet(QStringLiteral("version"));
}

} // namespace orvello
