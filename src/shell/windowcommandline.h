#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace orvello {

// The files and folders named on the window's command line (`orvello FILE...`, a file manager's
// "Open with"), which the window adds to its list as a drop on the list adds them.
struct WindowCommandLine
{
    QStringList paths;    // full paths of what exists, in the order given
    QStringList missing;  // full paths of the names that name nothing, in the order given
    int invalidNames = 0; // names whose bytes are not valid UTF-8: they name no file
};

// Reads `arguments` as QCoreApplication gives them (Qt's own options already taken out);
// `argumentBytes` are the same arguments as the process got them. --help and --version answer on
// standard output and a wrong option is said on standard error (status 1): each ends the program
// before it opens its window.
WindowCommandLine readWindowCommandLine(const QStringList& arguments, const QList<QByteArray>& argumentBytes);

// Whether the command line asks for --help or --version or holds an option that neither the
// window nor Qt knows: these are answered before the window's application starts, so that they
// work where there is no display.
bool answersWithoutTheWindow(const QList<QByteArray>& argumentBytes);

} // namespace orvello
