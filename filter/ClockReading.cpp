/*
 * Reads the wall clock first and the steady clock right after.
 */
#include "filter/ClockReading.h"

namespace kestrand {

ClockReading ClockReading::current() {
    return ClockReading{Date::now(), std::chrono::steady_clock::now()};
}

}  // namespace kestrand
