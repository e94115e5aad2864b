#pragma once
// The plan as the service pushes it to the filter: the plan's own keys
// ("blocks", "schedules") and beside them "revision", in one flat object.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "plan/BlockPlan.h"
#include "platform/JsonRead.h"

namespace kestrand {

struct FilterPlanPush {
    std::optional<std::int64_t> revision;
    BlockPlan plan;

    friend bool operator==(const FilterPlanPush&, const FilterPlanPush&) = default;
};

nlohmann::ordered_json toJson(const FilterPlanPush& push, DateForm form);
// The push's message text from the plan's text (plan/PlanText.h, dates as
// numbers), which it holds whole: the bytes of messageText(toJson(push)).
std::string filterPlanPushText(std::string_view planText, std::optional<std::int64_t> revision);
// The plan by the plan's own rules ("blocks" required, "schedules"
// optional), then "revision" when present.
FilterPlanPush filterPlanPushFromJson(const nlohmann::json& value, DateForm form);
// The same for a value read once: the host lists are moved out of it.
FilterPlanPush filterPlanPushFromJson(nlohmann::json&& value, DateForm form);

}  // namespace kestrand
