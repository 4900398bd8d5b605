#pragma once

#include "filedescriptor.h"
#include "tableset.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// What the caller and the parser process (orvello-parser) say to each other over a Unix
// sequenced-packet socket, one message each way per file:
//   request: one byte, with the input file's descriptor attached (the caller has opened it):
//            ParseFile, or ParseWithoutStyleSheets to read the page with `style` attributes only;
//   reply:   a ReplyHeader, then the error description's UTF-8 bytes; or, when the parse
//            succeeded, the tables: right after the header when they are small, otherwise in a
//            sealed memory file whose descriptor is attached.
// The tables travel as TableSet's flat arrays (tableEnds, the table facts as five 64-bit
// integers each, rowEnds, cellEnds, groupStarts, headerCells, selectedTables as such integers, the spans as
// two such words each, then the text and the facts' text), so the caller maps big ones read-only instead of
// copying them onto its heap; small ones are cheaper to copy than a memory file is to make and map.
namespace orvello::parserprotocol {

struct ReplyHeader
{
    std::int32_t errorNumber = 0; // 0: the tables are attached
    std::uint32_t descriptionBytes = 0;
    std::uint64_t tableCount = 0;
    std::uint64_t rowCount = 0;
    std::uint64_t cellCount = 0;
    std::uint64_t groupStartCount = 0;
    std::uint64_t spanCount = 0;
    std::uint64_t headerCellCount = 0;
    std::uint64_t selectedTableCount = 0;
    std::uint64_t textBytes = 0;
    std::uint64_t factTextBytes = 0;
};

inline constexpr char ParseFile = 'P';
inline constexpr char ParseWithoutStyleSheets = 'I';

inline constexpr std::size_t MaxDescriptionBytes = 4096;
inline constexpr std::size_t MaxInlineTableBytes = 64 * 1024;
inline constexpr std::size_t MaxReplyBytes = sizeof(ReplyHeader) + MaxInlineTableBytes;
static_assert(MaxInlineTableBytes >= MaxDescriptionBytes);

// Sends one message, with `attached` (when open) passed along. Never blocks on a full socket and
// never raises SIGPIPE. Returns false when the message could not be sent (the peer is gone).
bool sendMessage(int socket, std::span<const char> bytes, int attached = -1);

struct Received
{
    enum Status
    {
        Message,    // `size` bytes are in the buffer
        NothingYet, // only when not waiting
        Gone,       // the peer has closed its end, or sent what no peer of ours sends
    } status;
    std::size_t size = 0;
};

// Receives one message into `buffer`; an attached descriptor goes to `attached`.
Received receiveMessage(int socket, std::span<char> buffer, FileDescriptor& attached, bool wait);

// The tables as a reply carries them: `bytes` to send after the header when they are small,
// otherwise a sealed memory `file`. Fills the counts of `header`. Throws RuntimeError.
struct EncodedTables
{
    std::string bytes;
    FileDescriptor file;
};
EncodedTables encodeTables(const TableSet& tables, ReplyHeader& header);
// Writes the set into a new sealed memory file and fills the counts of `header`. Throws RuntimeError.
FileDescriptor writeTableFile(const TableSet& tables, ReplyHeader& header);

// The tables a reply carried after its header, copied. Nothing when they do not match `header` or
// their arrays are inconsistent: the caller must never trust a parser process.
std::optional<TableSet> tablesFromBytes(std::span<const char> bytes, const ReplyHeader& header);
// Maps a table file read-only. Nothing when it does not match `header`, is not sealed against
// change, or its arrays are inconsistent.
std::optional<TableSet> mapTableFile(const FileDescriptor& file, const ReplyHeader& header);

} // namespace orvello::parserprotocol
