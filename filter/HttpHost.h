#pragma once
// The Host header of an HTTP/1 request, read from a flow's first outbound
// bytes. Pure and bounded: it asks for 1,024 bytes more at a time until the
// header block ends, and gives up after 8,191 bytes without its end (the
// largest request is therefore 9,215 bytes). The bytes are read as
// ISO 8859-1, so any byte sequence is text; the name comes back as UTF-8,
// as written (case and trailing dots are the matcher's business), without
// its port.

#include <cstddef>
#include <cstdint>
#include <span>

#include "filter/PeekResult.h"

namespace kestrand {

inline constexpr std::size_t httpLongestHeaderSearch = 8191;
inline constexpr std::size_t httpPeekStep = 1024;

PeekResult httpHost(std::span<const std::uint8_t> bytes);

}  // namespace kestrand
