#pragma once
// The plan as the service pushes it to the filter: the plan's own keys
// ("blocks", "schedules") and beside them "revision", in one flat object.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "plan/BlockPlan.h"
#include "platform/JsonRead.h"

namespace kestrand {

struct FilterPlanPush {
    std::optional<std::int64_t> revision;
    BlockPlan plan;

    friend bool operator==(const FilterPlanPush&, const FilterPlanPush&) = default;
};

nlohmann::ordered_json toJson(const FilterPlanPush& push, DateForm form);
// The plan by the plan's own rules ("blocks" required, "schedules"
// optional), then "revision" when present.
FilterPlanPush filterPlanPushFromJson(const nlohmann::json& value, DateForm form);

}  // namespace kestrand
