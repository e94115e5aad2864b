#pragma once
// ConnectionTracking over conntrack's netlink interface (libmnl): one
// socket for the changes of a connection's mark and the look-ups of a
// connection, each answered by the kernel before the next, and one that
// hears of every connection that conntrack removes. Only the bits of the
// filter's mark mask are changed; other programs' bits stay.
//
// A connection is found by the address pair its packets carried in the
// queue: first as conntrack's original direction, else as the reverse of
// its reply direction (a forwarded connection whose destination was
// translated before the queue saw it).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filter/linux/ConnectionTracking.h"
#include "filter/linux/FlowMarks.h"
#include "platform/Log.h"

struct mnl_socket;
struct nlmsghdr;

namespace kestrand {

class ConntrackNetlink : public ConnectionTracking {
public:
    explicit ConntrackNetlink(FlowMarks marks);
    ~ConntrackNetlink() override;
    ConntrackNetlink(const ConntrackNetlink&) = delete;
    ConntrackNetlink& operator=(const ConntrackNetlink&) = delete;

    // Why the sockets could not be opened; nothing when both are.
    std::optional<std::string> openingFault() const;

    std::optional<std::string> reopen(const FlowKey& key) override;
    std::optional<std::string> close(const FlowKey& key) override;
    std::optional<std::string> settleAllowed(const FlowKey& key) override;
    std::optional<FlowKey> originalOf(const FlowKey& key) override;
    int descriptor() const override;
    std::vector<FlowKey> takeEnded() override;
    std::variant<std::vector<Live>, std::string> liveConnections() override;

private:
    // The kernel's error number, 0 when it took the change.
    // With `keep` the kernel keeps every bit and exclusive-ors `value` in.
    int setMark(const FlowKey& key, bool asReply, std::uint32_t value, std::uint32_t keep);
    // Sends `message` over the changes' socket under the next sequence
    // number and reads its answer, each of its messages handed to `each`.
    // The kernel's error number, 0 when it answered without one.
    int exchange(nlmsghdr* message, int (*each)(const nlmsghdr*, void*), void* data);
    std::optional<std::string> changeMark(const FlowKey& key, std::uint32_t value, std::uint32_t keep);

    FlowMarks marks_;
    mnl_socket* changes_ = nullptr;
    mnl_socket* ends_ = nullptr;
    // Read into before every batch of queued packets: made once, so that
    // a look that finds nothing costs the one system call.
    std::vector<char> endsBuffer_;
    unsigned changesPort_ = 0;
    // The kernel's answers on the changes' socket are read into this.
    std::vector<char> answer_;
    std::uint32_t sequence_ = 0;
    std::string fault_;
    std::uint64_t missedSinceLog_ = 0;
    std::optional<std::int64_t> lastMissLog_;
    Log log_{"filter"};
};

}  // namespace kestrand
