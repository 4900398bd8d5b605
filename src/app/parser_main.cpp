#include "parserworker.h"

#include <unistd.h>

// Started by the document loader with its end of the request socket as standard input.
int main()
{
    return orvello::runParserWorker(STDIN_FILENO);
}
