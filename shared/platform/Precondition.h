#pragma once
// A check of the program's own wiring that holds in every build, unlike
// assert(), which release builds drop: when it fails, the program logs what
// broke and stops at once (the service manager starts it again) instead of
// going on with state that one queue was meant to own.
//
//   precondition(queue.running_in_this_thread(), "PlanStore::reevaluate runs on the plan queue");

#include <string_view>

namespace kestrand {

[[noreturn]] void preconditionFailed(std::string_view what);

inline void precondition(bool holds, std::string_view what) {
    if (!holds) preconditionFailed(what);
}

}  // namespace kestrand
