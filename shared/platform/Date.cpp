/*
 * Reads the system clock and rebases its Unix seconds onto the 2001 epoch.
 */
#include "platform/Date.h"

#include <chrono>

namespace kestrand {

Date Date::now() {
    using namespace std::chrono;
    const auto sinceEpoch = duration<double>(system_clock::now().time_since_epoch()).count();
    return fromUnix(sinceEpoch);
}

}  // namespace kestrand
