#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/Uuid.h"

namespace kestrand {

struct PlannedBlock {
    Uuid id;
    std::string name;
    bool hard = false;
    Date start;
    std::optional<Date> end;
    std::optional<std::int64_t> durationAmount;
    std::optional<std::string> durationUnit;
    std::vector<Uuid> listIDs;
    std::vector<std::string> listNames;
    std::vector<std::string> hosts;
    std::vector<std::string> apps;
    std::optional<Uuid> heldScheduleID;

    friend bool operator==(const PlannedBlock&, const PlannedBlock&) = default;

    // Runs at m when it has no end or its end is later than m.
    bool runs(Date m) const { return !end || *end > m; }
};

}  // namespace kestrand
