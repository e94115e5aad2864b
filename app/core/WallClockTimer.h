#pragma once
// A timer on the wall clock: it fires when the system's real time reaches a
// date, and reports when the clock is set or the time zone changes. The
// Linux form is TimerfdWallClockTimer; tests use a fake.

#include <functional>
#include <optional>

#include "platform/Date.h"

namespace kestrand {

class WallClockTimer {
public:
    struct Handlers {
        std::function<void()> fired;
        std::function<void()> clockChanged;
        std::function<void()> zoneChanged;
    };

    virtual ~WallClockTimer() = default;
    virtual void setHandlers(Handlers handlers) = 0;
    // Fires once at the date; none disarms the firing (clock and zone
    // changes are still reported).
    virtual void arm(std::optional<Date> at) = 0;
};

}  // namespace kestrand
