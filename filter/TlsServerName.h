#pragma once
// The server name a TLS ClientHello asks for (the first host_name entry of
// its server_name extension), read from a flow's first outbound bytes.
// Pure and bounded: every read is checked against the bytes at hand, never
// trusted from a declared length, and any malformed or foreign input ends
// in giveUp. A hello cut into several handshake records (a short first
// record) is joined across them. The largest request is the byte count of
// the largest record, 16,389 bytes, for one record or several.

#include <cstddef>
#include <cstdint>
#include <span>

#include "filter/PeekResult.h"

namespace kestrand {

inline constexpr std::size_t tlsRecordHeaderLength = 5;
inline constexpr std::size_t tlsLargestRecord = 16384 + tlsRecordHeaderLength;

PeekResult tlsServerName(std::span<const std::uint8_t> bytes);

}  // namespace kestrand
