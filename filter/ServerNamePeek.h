#pragma once
// The server names in a flow's first outbound bytes, whatever its port: the
// first byte chooses the reader. A TLS handshake record (22), or a record
// a server skips before a hello (ChangeCipherSpec 20, alert 21), goes to the
// TLS reader (every hello the client sends before it speaks encrypted); an
// HTTP method (capital letters up to a space, after any empty lines) to
// the HTTP reader; anything else says nothing usable. Pure.

#include <cstdint>
#include <span>

#include "filter/FollowBounds.h"
#include "filter/HttpHost.h"
#include "filter/PeekResult.h"
#include "filter/TlsServerName.h"

namespace kestrand {

enum class PeekReader { tls, http, none, undecided };

// Which reader the bytes call for; undecided while an HTTP method is not
// yet followed by its space, or no byte is there.
PeekReader peekReaderFor(std::span<const std::uint8_t> bytes);

PeekResult serverNamePeek(std::span<const std::uint8_t> bytes);

// What follows a reading that answered readOn: the client's records after
// a TLS hello (a second hello after a HelloRetryRequest is judged; a TLS
// 1.2 key exchange or encrypted data ends the reading), or the next HTTP
// request (or a hello through a CONNECT tunnel), or anything else, which
// says nothing usable.
PeekResult serverNamePeekAfter(std::span<const std::uint8_t> bytes);

// The most bytes either reader asks for from a reading's start.
inline constexpr std::size_t serverNamePeekLimit = FollowBounds::reading;

}  // namespace kestrand
