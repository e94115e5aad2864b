/*
 * Holds a named list of hosts and apps; equality is sensitive to their order too.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/Uuid.h"

namespace kestrand {

struct PlannedList {
    Uuid id;
    std::string name;
    std::vector<std::string> hosts;
    std::vector<std::string> apps;

    friend bool operator==(const PlannedList&, const PlannedList&) = default;
};

}  // namespace kestrand
