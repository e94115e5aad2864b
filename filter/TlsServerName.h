#pragma once
// The server names a TLS client asks for (the host_name entry of each
// ClientHello's server_name extension), read from a flow's first outbound
// bytes as a server's record layer reads them. Pure and bounded: every
// read is checked against the bytes at hand and the lengths the hello
// declares, never past them.
//
//   - Empty handshake records before and inside the hello are skipped, as
//     servers skip them, up to tlsEmptyRecordsSkipped of them.
//   - A hello is joined from as many handshake records as carry it; its
//     name counts as soon as its whole server_name extension is there,
//     also when the rest of a long hello is still to come.
//   - After the first hello, the client's next records are read too: a
//     ChangeCipherSpec record is passed over, and a second ClientHello (the
//     answer to a server's HelloRetryRequest) is read like the first. Any
//     other record ends the reading: from there on the client speaks
//     encrypted or continues a handshake that has no hello left.
//
// Nothing is read past tlsReadLimit bytes from the flow's first byte.
// Bytes that start like a handshake record but are malformed, oversized or
// run past that bound are unreadable; a complete hello without a server
// name names nothing.

#include <cstddef>
#include <cstdint>
#include <span>

#include "filter/PeekResult.h"

namespace kestrand {

inline constexpr std::size_t tlsRecordHeaderLength = 5;
inline constexpr std::size_t tlsLargestRecord = 16384 + tlsRecordHeaderLength;
inline constexpr std::size_t tlsEmptyRecordsSkipped = 32;
// Two hellos of up to two full records each.
inline constexpr std::size_t tlsReadLimit = 4 * tlsLargestRecord;

// The first ClientHello alone: found (its name), needMore, giveUp (a
// whole hello without a server name, or bytes that are no handshake
// record) or unreadable.
PeekResult tlsServerName(std::span<const std::uint8_t> bytes);

// The first hello and what the client sends after it: needMore with the
// names read so far while a second hello may still come, then found (every
// name) or giveUp (none).
PeekResult tlsServerNames(std::span<const std::uint8_t> bytes);

// The same in two readings, so that a flow need not keep its first hello
// while it waits for the client's next records: tlsFirstHello answers
// readOn(where the hello's records end, its name) once the hello is whole,
// and tlsAfterHello reads the records that follow it from their own start.
PeekResult tlsFirstHello(std::span<const std::uint8_t> bytes);
PeekResult tlsAfterHello(std::span<const std::uint8_t> bytes);

}  // namespace kestrand
