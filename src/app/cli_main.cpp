#include "batchcommand.h"

#include <QCoreApplication>

#include <clocale>

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, ""); // the output code page is the user's locale
    QCoreApplication app(argc, argv);
    return orvello::runBatchCommand(QCoreApplication::arguments());
}
