#pragma once
// One reading of both clocks the filter decides by. The wall clock says
// which blocks and schedules run; the monotonic clock bounds how long a
// computed blocked set and a drop-report limit may last, because the wall
// clock can be set back by hand or by time sync.
//
// Pure code takes a ClockReading as an argument; only the drivers at the
// edge of the program call current().

#include <chrono>

#include "platform/Date.h"

namespace kestrand {

using MonotonicTime = std::chrono::steady_clock::time_point;

struct ClockReading {
    Date wall;
    MonotonicTime monotonic;

    static ClockReading current();
};

}  // namespace kestrand
