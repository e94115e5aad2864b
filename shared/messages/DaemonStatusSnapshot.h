#pragma once
// The service's answer to a status read: its plan, the open release
// request, the filter's health and, while its saved plan is unusable, the
// damage, and whether the plan in force is saved.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "messages/DaemonDamage.h"
#include "messages/FilterHealth.h"
#include "plan/BlockPlan.h"
#include "plan/HardLockRelease.h"
#include "platform/Date.h"
#include "platform/JsonRead.h"

namespace kestrand {

struct DaemonStatusSnapshot {
    std::string version;
    std::int32_t processID = 0;
    Date startedAt;
    std::optional<BlockPlan> plan;
    std::optional<HardLockRelease> release;
    std::optional<DaemonDamage> damage;
    FilterHealth filterHealth = FilterHealth::unknown;
    // Present while the service cannot save its plan: what is in force would
    // be lost by a restart. Added later: a reader takes a missing key as
    // none.
    std::optional<std::string> saveProblem = std::nullopt;

    friend bool operator==(const DaemonStatusSnapshot&, const DaemonStatusSnapshot&) = default;
};

nlohmann::ordered_json toJson(const DaemonStatusSnapshot& snapshot, DateForm form);
// The bytes of messageText(toJson(snapshot, form)), written without the
// JSON value: the plan may be a large one.
std::string daemonStatusSnapshotText(const DaemonStatusSnapshot& snapshot, DateForm form);
// The same with the plan given as its text (plan/PlanText.h, in `form`)
// instead of snapshot.plan, which is left out: none when there is no plan.
std::string daemonStatusSnapshotText(const DaemonStatusSnapshot& snapshot, DateForm form,
                                     std::optional<std::string_view> planText);
// The text of the three-argument form with a plan, cut where the plan's
// text goes: before + planText + after is that text. A frame can then
// carry a large plan's text escaped once per plan rather than per read.
struct StatusSnapshotAround {
    std::string before;
    std::string after;
};
StatusSnapshotAround daemonStatusSnapshotAround(const DaemonStatusSnapshot& snapshot, DateForm form);
// A missing or null "filterHealth", or a word this build does not know,
// reads as unknown; one that is not a string fails the snapshot.
DaemonStatusSnapshot daemonStatusSnapshotFromJson(const nlohmann::json& value, DateForm form);

}  // namespace kestrand
