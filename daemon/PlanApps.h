#pragma once
// The plan questions that only the service asks: which apps are blocked at
// a moment, and whether the plan can block any app at all. Apps are named
// by their desktop-file ids, as the lists hold them.

#include <set>
#include <string>

#include "plan/BlockPlan.h"
#include "platform/Date.h"

namespace kestrand {

// The union of the apps of every block that runs at `at` and of every
// switched-on schedule with a current window at `at` (the current
// calendar); hard and soft alike.
std::set<std::string> blockedApps(const BlockPlan& plan, Date at);

// Whether any block names an app (running or not), or any switched-on
// schedule does. A switched-off schedule never counts.
bool hasApps(const BlockPlan& plan);

}  // namespace kestrand
