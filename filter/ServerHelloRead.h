#pragma once
// What a TLS server's first answer says about the client's next hello,
// read from its first bytes (the start of the server's stream). A
// ServerHello that is no HelloRetryRequest means that the server has
// chosen its parameters from the hello it read: it acts on no later
// ClientHello (in TLS 1.3 one would be an unexpected message; in TLS 1.2
// only a renegotiation, which is encrypted). Anything else (a retry
// request, an alert, bytes that are no ServerHello) says nothing. Pure.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrand {

class ServerHelloRead {
public:
    enum class Kind {
        needMore,  // fewer than `bytesNeeded` bytes so far
        chosen,    // a ServerHello that is no retry request
        other,     // anything else: a retry request, an alert, no ServerHello
    };

    // The record header, the handshake header, the legacy version and the
    // random: where a retry request shows.
    static constexpr std::size_t bytesNeeded = 5 + 4 + 2 + 32;

    static Kind read(std::span<const std::uint8_t> firstBytes);
};

}  // namespace kestrand
