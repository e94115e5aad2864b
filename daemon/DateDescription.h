#pragma once
// A date as the service writes it in log lines: UTC with the zone offset,
// whole seconds, such as "2026-12-15 05:01:30 +0000". Pure.

#include <string>

#include "platform/Date.h"

namespace kestrand {

std::string dateDescription(Date date);

}  // namespace kestrand
