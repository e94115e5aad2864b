#pragma once
// The JSON text of the plan records, written straight into a string: the
// same bytes, key for key, as nlohmann writes the JSON form of PlanJson.h
// (messageText(toJson(...))), without building that JSON value first. A
// plan with a pasted list of a million hosts is written in tens of
// milliseconds instead of seconds; the state file, the filter's copy and
// the peers read it as they always did.

#include <string>

#include "plan/BlockPlan.h"
#include "plan/PlannedList.h"
#include "platform/JsonRead.h"

namespace kestrand {

void appendPlanText(std::string& out, const BlockPlan& plan, DateForm form);
void appendBlockText(std::string& out, const PlannedBlock& block, DateForm form);
void appendScheduleText(std::string& out, const PlannedSchedule& schedule);
void appendListText(std::string& out, const PlannedList& list);

std::string planText(const BlockPlan& plan, DateForm form);

// The plan's text in both date forms, written once: the text with dates as
// ISO 8601 text is the other one with its dates replaced.
struct PlanTexts {
    std::string numbers;
    std::string texts;
};
PlanTexts planTexts(const BlockPlan& plan);
std::string blockText(const PlannedBlock& block, DateForm form);

}  // namespace kestrand
