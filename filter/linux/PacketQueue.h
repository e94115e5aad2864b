#pragma once
// Where queued packets come from and where their verdicts go. The kernel's
// queue (NetfilterQueue) in the program; a fake in tests.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filter/linux/PacketVerdict.h"
#include "filter/linux/QueuedPacket.h"

namespace kestrand {

class PacketQueue {
public:
    virtual ~PacketQueue() = default;

    struct Batch {
        // Views into the queue's buffer, valid until the next receive().
        std::vector<QueuedPacket> packets;
        std::vector<std::string> errors;
        // Nothing waited: the caller polls descriptor() before asking again.
        bool wouldBlock = false;
    };

    // Readable when packets wait.
    virtual int descriptor() const = 0;
    // What one read brings, without waiting.
    virtual Batch receive() = 0;
    // Error text when the verdicts could not be sent.
    virtual std::optional<std::string> send(std::span<const PacketVerdict> verdicts) = 0;
};

}  // namespace kestrand
