#include "batchcommand.h"

#include <QCoreApplication>
#include <clocale>

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, ""); // the output code page is the user's locale
    QCoreApplication app(argc, argv);
    QList<QByteArray> argumentBytes;
    for (int index = 0; index < argc; ++index)
        argumentBytes << QByteArray(argv[index]);
    return orvello::runBatchCommand(QCoreApplication::arguments(), argumentBytes);
}
