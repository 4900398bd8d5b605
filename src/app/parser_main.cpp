#include "parserworker.h"

#include <cstring>
#include <unistd.h>

// Started by the document loader with its end of the request socket as standard input, and
// `--select SELECTOR` when the tables a CSS selector matches are to be noted.
int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--select") == 0)
        return orvello::runParserWorker(STDIN_FILENO, argv[2]);
    return orvello::runParserWorker(STDIN_FILENO);
}
