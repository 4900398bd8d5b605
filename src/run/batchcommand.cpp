#include "batchcommand.h"

namespace orvello {

int runBatchCommand(const QStringList& arguments)
{
    (void)arguments;
    return 0; // TODO
}

} // namespace orvello
