#pragma once
// The kernel's table of live connections, as far as the filter acts on it
// after a connection was decided: its saved decision changed, and the
// news of connections that ended. Conntrack over netlink in the program
// (ConntrackNetlink); a recorder in tests.

#include <optional>
#include <string>
#include <vector>

#include "filter/linux/FlowKey.h"

namespace kestrand {

class ConnectionTracking {
public:
    virtual ~ConnectionTracking() = default;

    // Clears the connection's saved decision, so that its next data comes
    // to the queue again. A connection that is gone is no failure. The
    // reason when the kernel refused.
    virtual std::optional<std::string> reopen(const FlowKey& key) = 0;
    // Saves "dropped" as the connection's decision: the ruleset rejects
    // its next packet.
    virtual std::optional<std::string> close(const FlowKey& key) = 0;
    // What to wait on for ended connections; negative when none are told.
    virtual int descriptor() const = 0;
    // The connections that ended since the last call; never waits.
    virtual std::vector<FlowKey> takeEnded() = 0;
};

}  // namespace kestrand
