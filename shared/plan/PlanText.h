#pragma once
// The JSON text of the plan records, written straight into a string: the
// same bytes, key for key, as nlohmann writes the JSON form of PlanJson.h
// (messageText(toJson(...))), without building that JSON value first. A
// plan with a pasted list of a million hosts is written in tens of
// milliseconds instead of seconds; the state file, the filter's copy and
// the peers read it as they always did.

#include <memory>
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

// The plan's texts as the service keeps them: with dates as numbers, for
// the state file, and the texts in both date forms as they stand inside a
// JSON string (quotes left out), for the frames that carry the plan to the
// filter and the app. Each is json_text::appendEscaped() of the matching
// planText(), written in one pass over the plan's text. Each is held on its
// own, so that a frame that carries one (a reply queued for a peer that
// reads slowly) keeps that one alive and not the others.
struct PlanWireTexts {
    std::shared_ptr<const std::string> numbers;
    std::shared_ptr<const std::string> numbersEscaped;
    std::shared_ptr<const std::string> textsEscaped;
};
PlanWireTexts planWireTexts(const BlockPlan& plan);
std::string blockText(const PlannedBlock& block, DateForm form);

}  // namespace kestrand
