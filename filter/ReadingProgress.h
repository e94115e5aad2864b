#pragma once
// How far a reading that asked for more got through a flow's bytes, so
// that the next reading of the same bytes, grown, goes on from there
// instead of walking them again from their first byte: a hello in records
// of one byte, read as each small segment comes, would otherwise cost the
// square of its length. Kept with the flow by whoever reads it again;
// valid only for readings from the same first byte over the same bytes
// (what a flow keeps never changes under it), and cleared when the
// reading's first byte moves. A reading without one starts afresh.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrand {

struct ReadingProgress {
    // The TLS hello being joined from its records: where its first record
    // starts, the record to go on from (0: none), the records passed over
    // so far in the reading, and the message joined so far.
    std::size_t helloStart = 0;
    std::size_t helloNext = 0;
    std::size_t skipped = 0;
    std::vector<std::uint8_t> handshake;
    // A first hello read whole that offered early data, and the record of
    // early data to go on from (0: none), with the bytes of it passed over.
    std::size_t earlyNext = 0;
    std::size_t earlyData = 0;
    std::size_t helloEnd = 0;
    std::vector<std::string> names;
    // An HTTP request whose head is still coming: the line to go on from
    // (0: none), where the search for its end got to, and what the lines
    // before it said (with `names`).
    std::size_t headNext = 0;
    std::size_t headScanned = 0;
    std::optional<std::size_t> contentLength;
    bool chunked = false;
    bool lastWasHost = false;

    // The first byte the next reading walks: the bytes before it are
    // taken from here.
    std::size_t resumesAt() const { return headNext != 0 ? headScanned : earlyNext != 0 ? earlyNext : helloNext; }

    // Memory it takes, counted with the flow's kept bytes.
    std::size_t storedBytes() const { return handshake.capacity(); }
};

}  // namespace kestrand
