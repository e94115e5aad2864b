#pragma once
// The JSON form of the plan records. Encoders write keys in field order
// (ordered_json) and leave absent optionals out; decoders are strict about
// required keys and types and lenient about missing later-added ones.
// Decoding throws DecodeError.

#include <nlohmann/json.hpp>

#include "plan/BlockPlan.h"
#include "plan/PlannedList.h"
#include "platform/JsonRead.h"

namespace kestrand {

using OrderedJson = nlohmann::ordered_json;

OrderedJson toJson(const WeeklyTimes& times);
OrderedJson toJson(const PlannedBlock& block, DateForm form);
OrderedJson toJson(const PlannedSchedule& schedule);
OrderedJson toJson(const PlannedList& list);
OrderedJson toJson(const BlockPlan& plan, DateForm form);

WeeklyTimes weeklyTimesFromJson(const nlohmann::json& value);
PlannedBlock plannedBlockFromJson(const nlohmann::json& value, DateForm form);
PlannedSchedule plannedScheduleFromJson(const nlohmann::json& value);
PlannedList plannedListFromJson(const nlohmann::json& value);
BlockPlan blockPlanFromJson(const nlohmann::json& value, DateForm form);

// The same, for a value read once: its host lists are moved out of it, not
// copied.
PlannedBlock plannedBlockFromJson(nlohmann::json&& value, DateForm form);
PlannedSchedule plannedScheduleFromJson(nlohmann::json&& value);
PlannedList plannedListFromJson(nlohmann::json&& value);
BlockPlan blockPlanFromJson(nlohmann::json&& value, DateForm form);

}  // namespace kestrand
