#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace orvello {

// orvello-cli: converts the files named on the command line with the same engine and option
// meanings as the window. `argumentBytes` are the arguments as the process got them: one whose
// bytes are not valid UTF-8 stands in `arguments` with replacement characters, naming no file.
// Returns the process's exit status.
int runBatchCommand(const QStringList& arguments, const QList<QByteArray>& argumentBytes);

} // namespace orvello
