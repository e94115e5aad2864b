#include "app/ui/kit/PressGate.h"

namespace kestrand::ui {

void PressGate::shown(std::int64_t now, std::int64_t delay) {
    // A control shown again while still closed stays closed the longer.
    const std::int64_t opens = now + delay;
    if (!hasShown_ || opens > opensAt_) opensAt_ = opens;
    hasShown_ = true;
}

bool PressGate::isOpenAt(std::int64_t began) const { return !hasShown_ || began >= opensAt_; }

bool PressGate::takePress(std::int64_t began, std::int64_t burst) {
    const bool inBurst = isInBurstAt(began, burst);
    if (!hasPress_ || began > lastPress_) lastPress_ = began;
    hasPress_ = true;
    return isOpenAt(began) && !inBurst;
}

}  // namespace kestrand::ui
