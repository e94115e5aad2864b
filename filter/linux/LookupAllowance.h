#pragma once
// How many lookups of translated connections the packet thread may still
// make: asking connection tracking costs a netlink exchange on that thread,
// and a server's segments of a flow that was finished would each ask. At
// most `perSecond` in each window of a second, so a flood of such copies
// cannot starve the packets of every account; a copy left unasked settles
// nothing, and its flow waits for a later answer. Pure: it takes the time.

#include <chrono>
#include <cstdint>

namespace kestrand {

class LookupAllowance {
public:
    using Clock = std::chrono::steady_clock;

    explicit LookupAllowance(std::uint32_t perSecond) : perSecond_(perSecond) {}

    // Whether one more lookup may be made at `now`, counting it if so.
    bool take(Clock::time_point now);

private:
    std::uint32_t perSecond_;
    std::uint32_t left_ = 0;
    Clock::time_point windowStart_{};
    bool started_ = false;
};

}  // namespace kestrand
