#pragma once
// Counts the queued packets the filter cannot read and says so in the log,
// one line a minute at most: odd packets can come in floods.

#include <cstdint>
#include <optional>
#include <string_view>

#include "filter/ClockReading.h"
#include "platform/Log.h"

namespace kestrand {

class UnreadablePacketLog {
public:
    void note(std::string_view reason, MonotonicTime now);

private:
    Log log_{"filter"};
    std::uint64_t sinceLog_ = 0;
    std::optional<MonotonicTime> lastLog_;
};

}  // namespace kestrand
