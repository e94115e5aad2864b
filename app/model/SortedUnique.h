#pragma once
// Hosts and apps of a block or schedule are sent sorted and without repeats,
// so that equal selections give equal plans.

#include <algorithm>
#include <string>
#include <vector>

namespace kestrand {

inline std::vector<std::string> sortedUnique(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

}  // namespace kestrand
