#pragma once
// The server name in a flow's first outbound bytes, whatever its port: the
// first byte chooses the reader. A TLS handshake record (22) goes to the
// TLS reader; an HTTP method (capital letters up to a space) to the HTTP
// reader; anything else says nothing usable. Pure.

#include <cstdint>
#include <span>

#include "filter/PeekResult.h"

namespace kestrand {

enum class PeekReader { tls, http, none, undecided };

// Which reader the bytes call for; undecided while an HTTP method is not
// yet followed by its space, or no byte is there.
PeekReader peekReaderFor(std::span<const std::uint8_t> bytes);

PeekResult serverNamePeek(std::span<const std::uint8_t> bytes);

}  // namespace kestrand
