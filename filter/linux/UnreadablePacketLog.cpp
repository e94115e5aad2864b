/*
 * Calls add to a count that the next written line reports and clears, giving only the latest
 * call's reason.
 */
#include "filter/linux/UnreadablePacketLog.h"

#include <chrono>

namespace kestrand {

namespace {

constexpr auto unreadableLogInterval = std::chrono::seconds(60);

}  // namespace

void UnreadablePacketLog::note(std::string_view reason, MonotonicTime now) {
    ++sinceLog_;
    // With no earlier report there is no time to compare, so the first packet is logged at once.
    if (lastLog_ && now < *lastLog_ + unreadableLogInterval) return;
    log_.error(
        "The filter cannot read a queued packet and lets it pass ({} "
        "since the last report): {}",
        sinceLog_, reason);
    sinceLog_ = 0;
    lastLog_ = now;
}

}  // namespace kestrand
