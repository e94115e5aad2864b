#pragma once
// The host names of an HTTP/1 request, read from the bytes that start it
// as servers read them. Pure and bounded.
//
//   - Empty lines and white space before the request line are skipped, and
//     its words are split at any white space, as the most lenient servers
//     (Python's http.server) take them; a line ends at LF, with or without
//     CR before it. A first line that is no HTTP/1 request line (method,
//     target, HTTP version) is another protocol: giveUp; one with more words
//     before its version is unreadable. On a connection that carried a
//     request already (httpFollowingRequest) any line that is no request
//     line is unreadable: the server reads it as one.
//   - The request line's target names a host when it is in absolute form
//     (`GET http://host/…`) or, for CONNECT, in authority form; every
//     `Host` line names one too. Each name comes back as written (case and
//     trailing dots are the matcher's business), without its port, as
//     UTF-8 from ISO 8859-1.
//   - A `Host` line that is empty, folded onto the next line, has blanks
//     before its colon or holds anything but a host and a port makes the
//     request unreadable, as it does a malformed request line or body
//     framing.
//   - The request ends after its header block and its body (by
//     Content-Length, or chunked and whole within httpReadLimit): the
//     result is readOn(its length) with the names, so that the next
//     request on the connection is read too. A Content-Length body whose
//     first line is a request line (or, without a line end in it, starts
//     like a method) is read as the next request instead (readOn(the header
//     block's length)): a server that takes no body for the request reads
//     it as one. The reader waits for the body's first line to tell.
//   - The header block must end within httpLongestHeaderBlock bytes; past
//     that bound the request is unreadable. While it waits for more, the
//     reader asks for the fewest bytes that can change what it says (the
//     next one may end a line or the block), so whoever reads it again may
//     wait for that many, and a progress lets the next reading go on from
//     the line where this one stopped.

#include <cstddef>
#include <cstdint>
#include <span>

#include "filter/PeekResult.h"
#include "filter/ReadingProgress.h"

namespace kestrand {

inline constexpr std::size_t httpLongestHeaderBlock = 16384;
// A chunked body is followed only while the request lies within this.
inline constexpr std::size_t httpReadLimit = 65536;

// With a progress kept from the last reading of the same bytes, a head
// still coming is read on from the line where that reading stopped.
PeekResult httpHost(std::span<const std::uint8_t> bytes, ReadingProgress* progress = nullptr);
// The next request on a connection that carried one already.
PeekResult httpFollowingRequest(std::span<const std::uint8_t> bytes, ReadingProgress* progress = nullptr);

// White space as Python's str.split() finds it in text decoded as ISO
// 8859-1: what lenient servers skip before and split a request line at.
bool isRequestLineSpace(std::uint8_t c);

}  // namespace kestrand
