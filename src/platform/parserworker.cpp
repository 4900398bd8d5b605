#include "parserworker.h"

#include "charset.h"
#include "errorreport.h"
#include "htmldocument.h"
#include "htmltables.h"
#include "parserprotocol.h"

#include <QByteArray>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace orvello {

namespace {

// With ORVELLO_PARSER_TEST_HOOKS set, a file whose whole content is one of these words makes the
// worker fail the way a hostile file might, so that tests can show the caller survives it. The
// slow and the greedy hook give up after a while and let the file load, so that a limit that
// does not work fails its test instead of hanging it or exhausting the machine.
void runTestHook(std::string_view content)
{
    if (!qEnvironmentVariableIsSet("ORVELLO_PARSER_TEST_HOOKS"))
        return;
    if (content == "abort")
        std::abort();
    if (content == "segfault")
        std::raise(SIGSEGV);
    if (content == "sleep")
        ::sleep(60);
    if (content == "allocate") {
        constexpr std::size_t Chunk = 16 << 20;
        std::vector<std::unique_ptr<char[]>> chunks;
        for (int count = 0; count < 256; ++count) {
            chunks.push_back(std::make_unique<char[]>(Chunk));
            std::memset(chunks.back().get(), count + 1, Chunk); // resident, not just reserved
        }
    }
}

TableSet parseHtmlFile(int input)
{
    std::string utf8;
    {
        std::string bytes = readToEnd(input);
        runTestHook(bytes);
        utf8 = decodeHtmlToUtf8(std::move(bytes));
    } // the raw bytes are gone before the parser's tree grows
    return extractTables(std::move(utf8));
}

// Answers one request; false when the caller is gone.
bool answer(int socket, const FileDescriptor& input)
{
    parserprotocol::ReplyHeader header;
    parserprotocol::EncodedTables tables;
    const std::optional<RuntimeError> failure = failureOf([&] {
        if (!input.isOpen())
            throw RuntimeError::withNumber(InvalidProcedureCall);
        tables = parserprotocol::encodeTables(parseHtmlFile(input.get()), header);
    });
    QByteArray body;
    if (failure) {
        header = {};
        tables = {};
        body = failure->description().toUtf8().left(parserprotocol::MaxDescriptionBytes);
        header.errorNumber = failure->number();
        header.descriptionBytes = static_cast<std::uint32_t>(body.size());
    } else {
        body = QByteArray::fromRawData(tables.bytes.data(), static_cast<qsizetype>(tables.bytes.size()));
    }
    const QByteArray message = QByteArray(reinterpret_cast<const char*>(&header), sizeof header) + body;
    return parserprotocol::sendMessage(socket, message, tables.file.get());
}

} // namespace

int runParserWorker(int socket)
{
    // A worker busy with a file would otherwise outlive a caller that was killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGPIPE, SIG_IGN);

    for (;;) {
        char request;
        FileDescriptor input;
        const parserprotocol::Received received =
            parserprotocol::receiveMessage(socket, {&request, 1}, input, true);
        if (received.status != parserprotocol::Received::Message)
            return 0;
        if (!answer(socket, input))
            return 0;
    }
}

} // namespace orvello
