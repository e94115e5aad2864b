#pragma once
// Where the copies of packets that the ruleset logs to one NFLOG group come
// from. A copy is written while its packet passes the hook and the packet
// goes on at once: nothing waits for the filter. The kernel's log
// (NetfilterLog) in the program; a fake in tests.

#include <string>
#include <vector>

#include "filter/linux/QueuedPacket.h"

namespace kestrand {

class PacketLog {
public:
    virtual ~PacketLog() = default;

    struct Batch {
        // Views into the log's buffer, valid until the next take(); a copy
        // has no id.
        std::vector<QueuedPacket> packets;
        std::vector<std::string> errors;
        // A copy was lost since the last take (a full socket buffer, or a
        // gap in the log's sequence numbers).
        bool lost = false;
    };

    // Readable when copies wait.
    virtual int descriptor() const = 0;
    // Every copy waiting now, without waiting.
    virtual Batch take() = 0;
};

}  // namespace kestrand
