#pragma once
// The server names a TLS client asks for (the host_name entry of each
// ClientHello's server_name extension), read from a flow's first outbound
// bytes as a server's record layer reads them. Pure and bounded: every
// read is checked against the bytes at hand and the lengths the hello
// declares, never past them.
//
//   - Records a server passes over are skipped before, inside and after a
//     hello: empty handshake records, ChangeCipherSpec records and alerts
//     (servers ignore warning alerts, and user_canceled in TLS 1.3), up to
//     tlsSkippedRecords of them in one reading; past that the bytes are
//     unreadable. A server never skips more than that many in a row.
//   - A hello is joined from as many handshake records as carry it, up to
//     tlsLongestHello bytes of message (the most a server takes); its
//     name counts as soon as its whole server_name extension is there,
//     also when the rest of a long hello is still to come. A record that
//     carries more after the end of its hello is unreadable: a server
//     would read what follows as the client's next message.
//   - After a first hello that offers TLS 1.3 (supported_versions lists a
//     version above 1.2), the client's next records are read too: a
//     handshake record whose message type is ClientHello (the answer to a
//     server's HelloRetryRequest) is read like the first, whatever the
//     legacy versions of its record and hello say, since servers that go
//     by supported_versions take any. Any other record ends the reading:
//     from there on the client speaks encrypted or continues a handshake
//     that has no hello left. A record that declares a hello longer than
//     any server takes is no hello either (an encrypted Finished whose
//     first byte happens to be 1 is one).
//   - A first hello that also offers early_data may be followed by
//     application-data records (its early data), which a server that asks
//     for a retry rejects and passes over before it reads the second hello
//     (OpenSSL: records of a TLS major version, each at most a record's
//     largest fragment, up to tlsEarlyDataBound bytes in all, empty ones
//     counted as skipped records). The first reading goes on through them
//     and reads on from the record that starts the next hello; past the
//     bound, or at any record such a server does not pass over there (an
//     empty or other handshake record, another type), the bytes are
//     unreadable. Whether the server asked for a retry is not known here,
//     so nothing after such a hello ends the reading but a second hello.
//
// Nothing is read past tlsReadLimit bytes from a reading's first byte: it
// covers the longest hello in records of one byte each, every record that
// may be skipped, the most early data in records of one byte, and the
// record that starts the next hello, so the other bounds are met first.
// Bytes that start like a handshake record but are malformed, oversized or
// run past a bound are unreadable; a complete hello without a server name
// names nothing.

#include <cstddef>
#include <cstdint>
#include <span>

#include "filter/PeekResult.h"

namespace kestrand {

inline constexpr std::size_t tlsRecordHeaderLength = 5;
inline constexpr std::size_t tlsLargestRecord = 16384 + tlsRecordHeaderLength;
inline constexpr std::size_t tlsLargestFragment = tlsLargestRecord - tlsRecordHeaderLength;
// Empty, ChangeCipherSpec and alert records skipped in one reading: a
// server takes no more than this many in a row.
inline constexpr std::size_t tlsSkippedRecords = 32;
// The longest ClientHello message body a server takes (OpenSSL's bound:
// the most every field of a hello can declare).
inline constexpr std::size_t tlsLongestHello = 131396;
inline constexpr std::size_t tlsHandshakeHeaderLength = 4;
// Rejected early data a server passes over before a second hello, in
// bytes of record fragments: OpenSSL's default for the early data it
// takes (16,384) and the allowance it adds for ciphertext overhead (104).
// A server set to take more is read no further than this.
inline constexpr std::size_t tlsEarlyDataBound = 16384 + 104;
// Records of one byte each: the most headers a run of bytes can carry.
inline constexpr std::size_t tlsInOneByteRecords(std::size_t fragmentBytes) {
    return fragmentBytes * (tlsRecordHeaderLength + 1);
}
// The longest hello in records of one byte each, every record that may be
// skipped (an alert has two bytes, a ChangeCipherSpec one), the most early
// data in records of one byte, and the whole record that starts the next
// hello. Either reading ends within it.
inline constexpr std::size_t tlsReadLimit = tlsInOneByteRecords(tlsHandshakeHeaderLength + tlsLongestHello) +
                                            tlsSkippedRecords * (tlsRecordHeaderLength + 2) +
                                            tlsInOneByteRecords(tlsEarlyDataBound) + tlsLargestRecord;

// The first ClientHello alone: found (its name), needMore, giveUp (a
// whole hello without a server name, or bytes that are no handshake
// record) or unreadable.
PeekResult tlsServerName(std::span<const std::uint8_t> bytes);

// The first hello and what the client sends after it: needMore with the
// names read so far while a second hello may still come, then found (every
// name) or giveUp (none). Each of the two readings has its own bound.
PeekResult tlsServerNames(std::span<const std::uint8_t> bytes);

// The same in two readings, so that a flow need not keep its first hello
// while it waits for the client's next records: tlsFirstHello answers
// readOn(where the hello's records end, its name) once the hello is whole
// (found or giveUp when it does not offer TLS 1.3: no second hello can
// follow), and tlsAfterHello reads the records that follow it from their
// own start. After a hello that offers early_data, tlsFirstHello reads on
// only from the record that starts the next hello (needMore until then).
PeekResult tlsFirstHello(std::span<const std::uint8_t> bytes);
PeekResult tlsAfterHello(std::span<const std::uint8_t> bytes);

}  // namespace kestrand
