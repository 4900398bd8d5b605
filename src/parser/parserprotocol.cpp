/*
 * Moves parse results between processes over a socket, with at most one file descriptor attached
 * through SCM_RIGHTS. A TableSet travels as flat arrays whose element counts sit in a ReplyHeader.
 * Small sets go inline as bytes; large ones go in a sealed memfd. The receiver rebuilds a TableSet
 * that views a private copy of the bytes or a read-only mapping of the file. writeArrays and
 * arraysIn must agree on the order of the arrays, and every size is checked against the header
 * before any array is read.
 */
#include "parserprotocol.h"

#include "runtimeerror.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <type_traits>

namespace orvello::parserprotocol {

namespace {

// The receiver refuses a file without all three seals. Otherwise the sender could shrink the file
// after the size check, so that reads through the mapping fault, or rewrite data already checked.
constexpr unsigned RequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// write may store fewer bytes than asked, so it loops until everything is written. Interrupted
// calls are retried; any other error throws.
void writeAll(int fd, const void* data, std::size_t size)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw RuntimeError::fromErrno(errno);
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Every field counts elements, except the two text fields, which count bytes. tableFacts has no
// count of its own: it has one entry per table.
void fillCounts(const TableSet::Arrays& arrays, ReplyHeader& header)
{
    header.tableCount = arrays.tableEnds.size();
    header.rowCount = arrays.rowEnds.size();
    header.cellCount = arrays.cellEnds.size();
    header.groupStartCount = arrays.groupStarts.size();
    header.spanCount = arrays.spans.size();
    header.headerCellCount = arrays.headerCells.size();
    header.selectedTableCount = arrays.selectedTables.size();
    header.textBytes = arrays.text.size();
    header.factTextBytes = arrays.factText.size();
}

// Both structs are read back as raw 8-byte words, so their sizes must stay whole multiples of a
// word.
static_assert(sizeof(TableSet::CellSpan) == 2 * sizeof(std::uint64_t) &&
              std::is_trivially_copyable_v<TableSet::CellSpan>);
constexpr std::size_t WordsPerSpan = sizeof(TableSet::CellSpan) / sizeof(std::uint64_t);
static_assert(sizeof(TableSet::TableFacts) == 5 * sizeof(std::uint64_t) &&
              std::is_trivially_copyable_v<TableSet::TableFacts>);
constexpr std::size_t WordsPerTableFacts = sizeof(TableSet::TableFacts) / sizeof(std::uint64_t);

// The arrays in the order they travel.
template <typename Write> void writeArrays(const TableSet::Arrays& arrays, Write&& write)
{
    write(arrays.tableEnds);
    write(arrays.tableFacts);
    write(arrays.rowEnds);
    write(arrays.cellEnds);
    write(arrays.groupStarts);
    write(arrays.headerCells);
    write(arrays.selectedTables);
    write(arrays.spans);
    write(std::span<const char>(arrays.text));
    write(std::span<const char>(arrays.factText));
}

// The size of the table file `header` describes; nothing when it does not fit in memory.
std::optional<std::size_t> tableFileSize(const ReplyHeader& header)
{
    // bytes = 8 × (tables + rows + cells + groupStarts + headerCells + selected + 2 × spans + 5 ×
    // tables) + textBytes + factTextBytes. For example, 1 table, 2 rows, 4 cells and 4 spans give
    // 20 words, that is 160 bytes, plus 10 text bytes makes 170. The counts come from another
    // process, so any overflow yields nothing.
    std::size_t words = 0;
    std::size_t spanWords = 0;
    std::size_t factWords = 0;
    std::size_t bytes = 0;
    if (__builtin_add_overflow(header.tableCount, header.rowCount, &words) ||
        __builtin_add_overflow(words, header.cellCount, &words) ||
        __builtin_add_overflow(words, header.groupStartCount, &words) ||
        __builtin_add_overflow(words, header.headerCellCount, &words) ||
        __builtin_add_overflow(words, header.selectedTableCount, &words) ||
        __builtin_mul_overflow(header.spanCount, WordsPerSpan, &spanWords) ||
        __builtin_add_overflow(words, spanWords, &words) ||
        __builtin_mul_overflow(header.tableCount, WordsPerTableFacts, &factWords) ||
        __builtin_add_overflow(words, factWords, &words) ||
        __builtin_mul_overflow(words, sizeof(std::uint64_t), &bytes) ||
        __builtin_add_overflow(bytes, header.textBytes, &bytes) ||
        __builtin_add_overflow(bytes, header.factTextBytes, &bytes))
        return std::nullopt;
    return bytes;
}

// The arrays as they lie in `region` (8-byte aligned), checked against `header`.
std::optional<TableSet::Arrays> arraysIn(const void* region, std::size_t size, const ReplyHeader& header)
{
    const std::optional<std::size_t> expected = tableFileSize(header);
    // The size must match exactly; larger and smaller regions are both refused, and this is what
    // keeps every take below in bounds.
    if (!expected || *expected != size)
        return std::nullopt;
    const auto* words = static_cast<const std::uint64_t*>(region);
    // Each array in turn; the size check above keeps every one inside the region.
    const auto take = [&](std::size_t count) {
        const std::uint64_t* array = words;
        words += count;
        return array;
    };
    TableSet::Arrays arrays;
    arrays.tableEnds = {take(header.tableCount), header.tableCount};
    arrays.tableFacts = {
        reinterpret_cast<const TableSet::TableFacts*>(take(header.tableCount * WordsPerTableFacts)),
        header.tableCount};
    arrays.rowEnds = {take(header.rowCount), header.rowCount};
    arrays.cellEnds = {take(header.cellCount), header.cellCount};
    arrays.groupStarts = {take(header.groupStartCount), header.groupStartCount};
    arrays.headerCells = {take(header.headerCellCount), header.headerCellCount};
    arrays.selectedTables = {take(header.selectedTableCount), header.selectedTableCount};
    arrays.spans = {reinterpret_cast<const TableSet::CellSpan*>(take(header.spanCount * WordsPerSpan)),
                    header.spanCount};
    // The texts start right after the last word array; factText directly follows text.
    const char* text = reinterpret_cast<const char*>(words);
    arrays.text = {text, header.textBytes};
    arrays.factText = {text + header.textBytes, header.factTextBytes};
    // Arrays that fit the size but fail TableSet's own consistency check are refused as well.
    if (!arrays.isConsistent())
        return std::nullopt;
    return arrays;
}

} // namespace

// Non-blocking: a full socket, an error or a partial send all return false, and true means the
// whole buffer went out. MSG_NOSIGNAL turns a closed peer into a false return instead of SIGPIPE.
// A negative attached sends no descriptor.
bool sendMessage(int socket, std::span<const char> bytes, int attached)
{
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // The control buffer is sized for exactly one descriptor and is used only when one is
    // attached.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (attached >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &attached, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return static_cast<std::size_t>(sent) == bytes.size();
        if (errno != EINTR)
            return false;
    }
}

// wait chooses between blocking and returning NothingYet when no message is queued.
Received receiveMessage(int socket, std::span<char> buffer, FileDescriptor& attached, bool wait)
{
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for more descriptors than a peer of ours sends, so that extra ones are closed, not lost.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received;
    do
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
    while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return {Received::NothingYet};

    // Any descriptor held from an earlier message is closed before this one's are taken.
    attached.reset();
    int descriptors = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // The descriptor count comes from the payload length of the control header.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t index = 0; index < count; ++index) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + index * sizeof(int), sizeof(int));
            // The first descriptor is kept; every further one is closed at once so it does not
            // leak.
            if (descriptors++ == 0)
                attached.reset(fd);
            else
                ::close(fd);
        }
    }
    // An error, a zero-byte receive, more than one descriptor or a truncated message or control
    // part all count as the peer being gone, and the kept descriptor is closed.
    if (received <= 0 || descriptors > 1 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        attached.reset();
        return {Received::Gone};
    }
    return {Received::Message, static_cast<std::size_t>(received)};
}

// Sets that would exceed MaxInlineTableBytes, or whose size overflows, go into a file instead, and
// the returned bytes are then empty.
EncodedTables encodeTables(const TableSet& tables, ReplyHeader& header)
{
    const TableSet::Arrays arrays = tables.arrays();
    fillCounts(arrays, header);
    const std::optional<std::size_t> size = tableFileSize(header);
    if (!size || *size > MaxInlineTableBytes)
        return {{}, writeTableFile(tables, header)};
    EncodedTables encoded;
    // The exact size is reserved, so the appends never reallocate.
    encoded.bytes.reserve(*size);
    writeArrays(arrays, [&](auto array) {
        encoded.bytes.append(reinterpret_cast<const char*>(array.data()), array.size_bytes());
    });
    return encoded;
}

FileDescriptor writeTableFile(const TableSet& tables, ReplyHeader& header)
{
    FileDescriptor file(::memfd_create("orvello-tables", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.isOpen())
        throw RuntimeError::fromErrno(errno);
    const TableSet::Arrays arrays = tables.arrays();
    writeArrays(arrays, [&](auto array) { writeAll(file.get(), array.data(), array.size_bytes()); });
    // Seals are added only after writing, since F_SEAL_WRITE forbids further writes. F_SEAL_SEAL
    // then fixes the set of seals.
    if (::fcntl(file.get(), F_ADD_SEALS, RequiredSeals | F_SEAL_SEAL) != 0)
        throw RuntimeError::fromErrno(errno);
    fillCounts(arrays, header);
    return file;
}

std::optional<TableSet> tablesFromBytes(std::span<const char> bytes, const ReplyHeader& header)
{
    // Copied into fresh storage, so that the arrays are aligned whatever the buffer (and are
    // objects of their own types, as in a mapped file).
    std::shared_ptr<void> copy(std::malloc(std::max<std::size_t>(bytes.size(), 1)), std::free);
    if (!copy)
        throw std::bad_alloc();
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    const std::optional<TableSet::Arrays> arrays = arraysIn(copy.get(), bytes.size(), header);
    if (!arrays)
        return std::nullopt;
    // The TableSet takes shared ownership of the copy, which keeps its views valid after this
    // returns.
    return TableSet::viewing(std::move(copy), *arrays);
}

std::optional<TableSet> mapTableFile(const FileDescriptor& file, const ReplyHeader& header)
{
    const std::optional<std::size_t> size = tableFileSize(header);
    struct stat facts
    {
    };
    // The file's size is checked against the header before mapping. A file that is larger is
    // refused too.
    if (!size || !file.isOpen() || ::fstat(file.get(), &facts) != 0 ||
        static_cast<std::uint64_t>(facts.st_size) != *size)
        return std::nullopt;
    // Sealed: the parser process can neither shrink the file under the mapping nor change what
    // was checked here.
    const int seals = ::fcntl(file.get(), F_GET_SEALS);
    if (seals < 0 || (static_cast<unsigned>(seals) & RequiredSeals) != RequiredSeals)
        return std::nullopt;
    // A zero-length mmap fails, so an empty file gives an empty TableSet directly.
    if (*size == 0)
        return TableSet();

    void* mapped = ::mmap(nullptr, *size, PROT_READ, MAP_SHARED, file.get(), 0);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    // The keeper unmaps with the size captured here once its last holder lets go. This includes
    // the early return below, when the arrays are refused.
    std::shared_ptr<const void> keeper(
        mapped, [size = *size](const void* region) { ::munmap(const_cast<void*>(region), size); });
    const std::optional<TableSet::Arrays> arrays = arraysIn(mapped, *size, header);
    if (!arrays)
        return std::nullopt;
    return TableSet::viewing(std::move(keeper), *arrays);
}

} // namespace orvello::parserprotocol
