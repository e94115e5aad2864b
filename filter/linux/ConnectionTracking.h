#pragma once
// The kernel's table of live connections, as far as the filter acts on it
// after a connection was decided: its saved decision changed, the news of
// connections that ended, and, when the filter starts, the connections
// that are open already. Conntrack over netlink in the program
// (ConntrackNetlink); a recorder in tests.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "filter/linux/FlowKey.h"

namespace kestrand {

class ConnectionTracking {
public:
    // A connection open now: its address pair as the queue sees its
    // packets (the original direction; for a forwarded connection whose
    // destination was translated, the reverse of its reply direction too),
    // and its mark.
    struct Live {
        FlowKey key;
        std::uint32_t mark = 0;
    };

    virtual ~ConnectionTracking() = default;

    // Clears the connection's saved decision, so that its next data comes
    // to the queue again. A connection that is gone is no failure. The
    // reason when the kernel refused.
    virtual std::optional<std::string> reopen(const FlowKey& key) = 0;
    // Saves "dropped" as the connection's decision: the ruleset rejects
    // its next packet.
    virtual std::optional<std::string> close(const FlowKey& key) = 0;
    // Settles a connection that watches its server's answer as allowed:
    // flips the sign in its mark (FlowMarks), so that "watching" becomes
    // "allowed" and nothing else becomes a decision that skips the queue.
    virtual std::optional<std::string> settleAllowed(const FlowKey& key) = 0;
    // The connection whose reply direction runs from `key`'s remote end to
    // its local end, by its original direction as a flow's key: the key the
    // queue saw a local program's connection by, when nat OUTPUT rewrote its
    // destination and its server's answers come from the server's own
    // address. Nothing when there is no such connection or the kernel does
    // not answer.
    virtual std::optional<FlowKey> originalOf(const FlowKey& key) = 0;
    // What to wait on for ended connections; negative when none are told.
    virtual int descriptor() const = 0;
    // The connections that ended since the last call; never waits.
    virtual std::vector<FlowKey> takeEnded() = 0;
    // Every TCP and UDP connection open now; the reason when the kernel
    // does not list them.
    virtual std::variant<std::vector<Live>, std::string> liveConnections() = 0;
};

}  // namespace kestrand
