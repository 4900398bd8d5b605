#pragma once

#include "filedescriptor.h"
#include "tableset.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// What the caller and the parser process (orvello-parser) say to each other over a Unix
// sequenced-packet socket, one message each way per file:
//   request: one byte, with the input file's descriptor attached (the caller has opened it);
//   reply:   a ReplyHeader, then the error description's UTF-8 bytes; when the parse succeeded,
//            the descriptor of a sealed memory file holding the tables is attached.
// The tables travel as TableSet's flat arrays (tableEnds, rowEnds, cellEnds as 64-bit integers,
// then the text), so the caller maps them read-only instead of copying them onto its heap.
namespace orvello::parserprotocol {

struct ReplyHeader
{
    std::int32_t errorNumber = 0; // 0: the tables are attached
    std::uint32_t descriptionBytes = 0;
    std::uint64_t tableCount = 0;
    std::uint64_t rowCount = 0;
    std::uint64_t cellCount = 0;
    std::uint64_t textBytes = 0;
};

inline constexpr std::size_t MaxDescriptionBytes = 4096;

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

// Writes the set into a new sealed memory file and fills the counts of `header`. Throws RuntimeError.
FileDescriptor writeTableFile(const TableSet& tables, ReplyHeader& header);

// Maps a table file read-only. Nothing when it does not match `header`, is not sealed against
// change, or its arrays are inconsistent: the caller must never trust a parser process.
std::optional<TableSet> mapTableFile(const FileDescriptor& file, const ReplyHeader& header);

} // namespace orvello::parserprotocol
