#pragma once
// The watch on a server's first answer (FlowTable): a local TLS flow whose
// first hello was allowed while something is blocked goes on with the
// "watching" mark (FlowMarks), and the ruleset copies its server's answer
// to the filter. A ServerHello that is no retry request settles the flow;
// anything else ends the watch, and the client's next flight is read.
//
// A copy counts only as a segment of this connection's server: its bytes
// are placed from the server's next byte that the client's hello
// acknowledged, and it must acknowledge exactly the client's bytes up to
// the hello's end. A connection over the same address pair before or
// after this one has other numbers at both ends, so its server's answer
// is passed over, whenever its copy comes; so is a segment that answers
// more than the hello (the client's next flight is read then). Pure.

#include <cstdint>
#include <optional>
#include <span>

#include "filter/linux/ServerFirstBytes.h"

namespace kestrand {

class AnswerWatch {
public:
    enum class Reading {
        waiting,      // nothing sure yet
        serverHello,  // a ServerHello that is no retry request
        ended,        // a retry request, an alert, no ServerHello, or copies that differ
    };

    // `serverNext`: the server's next byte, as the hello's segment
    // acknowledged it. `clientNext`: the byte after the hello.
    AnswerWatch(std::uint32_t serverNext, std::uint32_t clientNext) : bytes_(serverNext), clientNext_(clientNext) {}

    // One copied segment of the server's: its sequence and acknowledgement
    // numbers (none when it has no ACK flag) and the bytes copied.
    Reading add(std::uint32_t sequence, std::optional<std::uint32_t> acknowledgement,
                std::span<const std::uint8_t> payload);

private:
    ServerFirstBytes bytes_;
    std::uint32_t clientNext_;
};

}  // namespace kestrand
