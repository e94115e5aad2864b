#pragma once
// The reset that closes the server's end of a connection the filter
// rejects. The kernel's reject answers only the sender of the rejected
// packet, the client; the server completed the handshake and would keep
// its end open, with nothing to read, until its own time-out (and a server
// that serves one connection at a time would stall for every later
// client). This segment comes from the client's address and port with the
// sequence number the server expects next, the only one a server takes a
// reset at without asking back (RFC 5961).
//
// Pure: packet() builds the IP packet, checksums included.

#include <cstdint>
#include <vector>

#include "filter/linux/FlowKey.h"

namespace kestrand {

struct ServerReset {
    // The rejected flow: the local end is the client, the remote end the server.
    FlowKey key;
    // The next byte the server waits for.
    std::uint32_t sequence = 0;
    // What the rejected segment acknowledged of the server's bytes.
    std::uint32_t acknowledgement = 0;

    // An IPv4 or IPv6 header (no options) and a TCP header with RST and ACK.
    std::vector<std::uint8_t> packet() const;

    friend bool operator==(const ServerReset&, const ServerReset&) = default;
};

}  // namespace kestrand
