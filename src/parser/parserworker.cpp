#include "parserworker.h"

#include "errorreport.h"
#include "heapwarmer.h"
#include "htmldocument.h"
#include "htmltables.h"
#include "parserprotocol.h"

#include <QByteArray>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace orvello {

namespace {

// A file of this size or more builds a tree big enough for the heap's warmer to pay.
constexpr std::size_t BigFileBytes = 1 << 20;

// With ORVELLO_PARSER_TEST_HOOKS set, a file whose whole content is one of these words makes the
// worker fail the way a hostile file might, so that tests can show the caller survives it. The
// slow and the greedy hook give up after a while and let the file load, so that a limit that
// does not work fails its test instead of hanging it or exhausting the machine; given a size,
// the greedy one holds it for two seconds, long enough to be seen.
void runTestHook(std::string_view content, int input)
{
    if (!qEnvironmentVariableIsSet("ORVELLO_PARSER_TEST_HOOKS"))
        return;
    if (content == "rewrite") { // another process writes the file while it is read
        const FileDescriptor writable(::open(
            QByteArray("/proc/self/fd/" + QByteArray::number(input)).constData(), O_WRONLY | O_CLOEXEC));
        if (!writable.isOpen() || ::pwrite(writable.get(), "REWRITE", 7, 0) != 7)
            std::abort();
    }
    if (content == "abort")
        std::abort();
    if (content == "segfault")
        std::raise(SIGSEGV);
    if (content == "sigbus")
        std::raise(SIGBUS);
    if (content == "sleep")
        ::sleep(60);
    if (content.starts_with("allocate")) { // 4 GiB, or "allocate N": N MiB
        constexpr std::size_t Chunk = 16 << 20;
        const int mebibytes =
            content == "allocate" ? 4096 : std::atoi(std::string(content.substr(8)).c_str());
        std::vector<std::unique_ptr<char[]>> chunks;
        for (int count = 0; count < mebibytes / 16; ++count) {
            chunks.push_back(std::make_unique<char[]>(Chunk));
            std::memset(chunks.back().get(), count + 1, Chunk); // resident, not just reserved
        }
        if (content != "allocate")
            ::sleep(2);
    }
}

// The folder of the file an open descriptor reads, as the system names it: where the page's linked
// style sheets are looked for. Empty when it has none (a deleted file, standard input).
std::string folderOf(int fd)
{
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length <= 0 || std::size_t(length) >= sizeof path || path[0] != '/')
        return {};
    std::string_view file(path, std::size_t(length));
    if (file.ends_with(" (deleted)"))
        return {};
    return std::string(file.substr(0, std::max<std::size_t>(file.rfind('/'), 1)));
}

TableSet parseHtmlFile(int input, const CssSelector* selector, bool applyStyleSheets)
{
    StyleSheetOptions sheets;
    sheets.apply = applyStyleSheets;
    if (applyStyleSheets)
        sheets.folder = folderOf(input);
    const FileVersion before = FileVersion::of(input);
    std::string bytes = readToEnd(input);
    runTestHook(bytes, input);
    // Once more after the hooks, which may stand for another process writing the file.
    if (!(FileVersion::of(input) == before))
        throw fileChangedWhileRead();
    std::optional<HeapWarmer> warmer;
    if (bytes.size() >= BigFileBytes)
        warmer.emplace(); // a big file builds a big tree
    return extractTablesFromBytes(std::move(bytes), selector, sheets);
}

// Answers one request; false when the caller is gone.
bool answer(int socket, char request, const FileDescriptor& input, const CssSelector* selector)
{
    parserprotocol::ReplyHeader header;
    parserprotocol::EncodedTables tables;
    const std::optional<RuntimeError> failure = failureOf([&] {
        if (!input.isOpen())
            throw RuntimeError::withNumber(InvalidProcedureCall);
        tables = parserprotocol::encodeTables(
            parseHtmlFile(input.get(), selector, request != parserprotocol::ParseWithoutStyleSheets), header);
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

int runParserWorker(int socket, std::string_view selectorText)
{
    std::unique_ptr<CssSelector> selector;
    if (!selectorText.empty() && !(selector = CssSelector::parse(selectorText)))
        return 2;
    // A worker busy with a file would otherwise outlive a caller that was killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGPIPE, SIG_IGN);
    // Each file's tree is freed whole once its tables are out. malloc would then give the top of
    // its heap back to the kernel and fault the same pages in again for the next file: 80 faults
    // a small file, a fifth of the parser's time on many small files. It keeps up to 16 MiB, and
    // blocks up to 4 MiB (the parser's pools) come from the heap, not mappings of their own; with
    // a higher limit a big page's peak grew by 4%, with this one by under 2%.
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 16 << 20);

    for (;;) {
        char request;
        FileDescriptor input;
        const parserprotocol::Received received =
            parserprotocol::receiveMessage(socket, {&request, 1}, input, true);
        if (received.status != parserprotocol::Received::Message)
            return 0;
        if (!answer(socket, request, input, selector.get()))
            return 0;
    }
}

} // namespace orvello
