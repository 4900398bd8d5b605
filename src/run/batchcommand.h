#pragma once

#include <QStringList>

namespace orvello {

// orvello-cli: converts the files named on the command line with the same engine and option
// meanings as the window. Returns the process's exit status.
int runBatchCommand(const QStringList& arguments);

} // namespace orvello
