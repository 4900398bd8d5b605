#include "windowcommandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

namespace orvello {

WindowCommandLine readWindowCommandLine(const QStringList& arguments, const QList<QByteArray>& argumentBytes)
{
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVELLO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Opens the window that turns the tables inside HTML files into CSV files."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("HTML files to add to the list, as if dropped on it; a folder adds every file in it "
                       "and in its subfolders."),
        QStringLiteral("[FILE...]"));
    parser.process(arguments);

    WindowCommandLine commandLine;
    // A decoded argument that is none of the given ones lost bytes that are not valid UTF-8.
    const QSet<QByteArray> givenArguments(argumentBytes.cbegin(), argumentBytes.cend());
    for (const QString& name : parser.positionalArguments()) {
        if (givenArguments.contains(name.toUtf8()))
            commandLine.paths << QFileInfo(name).absoluteFilePath(); // the list holds full paths
        else
            ++commandLine.invalidNames;
    }
    return commandLine;
}

bool asksForHelpOrVersion(const QList<QByteArray>& argumentBytes)
{
    for (const QByteArray& argument : argumentBytes.mid(1)) {
        if (argument == "--")
            return false; // what follows are file names
        if (argument == "-h" || argument == "-?" || argument == "--help" || argument == "--help-all" ||
            argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

} // namespace orvello
