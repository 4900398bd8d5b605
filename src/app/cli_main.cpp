#include "batchcommand.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    return orvello::runBatchCommand(QCoreApplication::arguments());
}
