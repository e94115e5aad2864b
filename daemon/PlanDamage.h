#pragma once
// The texts the app sees while the service's saved plan cannot be used:
// why (by the kind of damage) and what stood in the way of taking the plan
// back from the filter.

#include <string>

#include "daemon/StateDamage.h"
#include "messages/DaemonDamage.h"

namespace kestrand {

class PlanDamage {
public:
    PlanDamage() = delete;

    static inline const std::string unreadableReason = "The background service cannot read its saved plan.";
    static inline const std::string newerVersionReason = "The saved plan comes from a newer version of Kestrand.";
    static inline const std::string setAsideEarlierReason =
        "The background service moved a damaged plan aside, and it does not have the plan back.";

    static inline const std::string cannotMoveProblem = "The background service cannot move the damaged file.";
    static inline const std::string cannotSaveProblem = "The background service cannot save the plan.";

    // Every command and release action is refused with this while damaged.
    static inline const std::string refusal =
        "The background service lost its saved plan, so it cannot take a change now.";

    static const std::string& reason(const StateDamage& damage);
    // The damage report for a newly found damage: its reason, no problem yet.
    static DaemonDamage report(const StateDamage& damage) { return DaemonDamage{reason(damage), std::nullopt}; }
};

}  // namespace kestrand
