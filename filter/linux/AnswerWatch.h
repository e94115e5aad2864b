#pragma once
// The watch on a server's answer (FlowTable): a flow let through while
// something is blocked goes on with the "watching" mark (FlowMarks), and the
// ruleset copies its server's answers to the filter (only those that came
// in on the route to their source). Two answers settle it:
//   - After a first TLS hello (watching a ServerHello): a ServerHello that
//     is no retry request and acknowledges exactly the client's bytes up to
//     the hello's end, its bytes placed from the server's next byte that the
//     hello acknowledged. A retry request, an alert or anything else ends
//     this part of the watch, and the client's next flight is read.
//   - Once the flow's reading allowed it (awaiting the acknowledgement): a
//     segment that acknowledges every byte the reading judged, and no byte
//     the client never sent. Only then does the server surely hold the
//     judged bytes and not a copy sent again in their place.
// A connection over the same address pair before or after this one has
// other numbers at both ends, so its server's answer is passed over,
// whenever its copy comes. Pure.

#include <cstdint>
#include <optional>
#include <span>

#include "filter/linux/ServerFirstBytes.h"

namespace kestrand {

class AnswerWatch {
public:
    enum class Reading {
        waiting,       // nothing sure yet
        serverHello,   // a ServerHello that is no retry request
        acknowledged,  // every judged byte acknowledged
        ended,         // a retry request, an alert, no ServerHello, or copies that differ
    };

    // Watching a ServerHello. `serverNext`: the server's next byte, as the
    // hello's segment acknowledged it. `clientNext`: the byte after the hello.
    AnswerWatch(std::uint32_t serverNext, std::uint32_t clientNext)
        : bytes_(ServerFirstBytes(serverNext)), clientNext_(clientNext) {}
    // Awaiting only the acknowledgement of the bytes before `judgedEnd`;
    // the client has sent bytes up to `sentEnd` so far.
    static AnswerWatch acknowledgementOf(std::uint32_t judgedEnd, std::uint32_t sentEnd);

    // From now on, the acknowledgement of the bytes before `judgedEnd`
    // settles too (a ServerHello watched still does); what ends the
    // ServerHello's watch no longer ends the watch.
    void awaitAcknowledgement(std::uint32_t judgedEnd, std::uint32_t sentEnd);
    // The client sent bytes up to `end` (its later segments).
    void clientSent(std::uint32_t end);
    bool awaitsAcknowledgement() const { return judgedEnd_.has_value(); }

    // One copied segment of the server's: its sequence and acknowledgement
    // numbers (none when it has no ACK flag) and the bytes copied.
    Reading add(std::uint32_t sequence, std::optional<std::uint32_t> acknowledgement,
                std::span<const std::uint8_t> payload);

private:
    AnswerWatch() = default;
    Reading helloRead(std::uint32_t sequence, std::optional<std::uint32_t> acknowledgement,
                      std::span<const std::uint8_t> payload);

    std::optional<ServerFirstBytes> bytes_;
    std::uint32_t clientNext_ = 0;
    std::optional<std::uint32_t> judgedEnd_;
    std::uint32_t sentEnd_ = 0;
};

}  // namespace kestrand
