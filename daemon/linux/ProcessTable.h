#pragma once
// The running processes of the machine.

#include <cstdint>
#include <optional>
#include <vector>

#include "daemon/linux/ProcessInfo.h"

namespace kestrand {

class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Every process id, in the kernel's order; empty when the list cannot
    // be read.
    virtual std::vector<std::int32_t> runningPIDs() const = 0;
    // The process now behind the id; none when it is gone or cannot be read.
    virtual std::optional<ProcessInfo> process(std::int32_t pid) const = 0;
};

}  // namespace kestrand
