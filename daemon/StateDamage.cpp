/*
 * Formats a damage record as one log line, adding only the payload that belongs to its kind.
 */
#include "daemon/StateDamage.h"

#include <fmt/format.h>

namespace kestrand {

std::string StateDamage::description() const {
    switch (kind) {
        case Kind::unreadable: return fmt::format("unreadable({})", reason);
        case Kind::newerVersion: return fmt::format("newerVersion({})", version);
        case Kind::fileSetAsideEarlier: return "fileSetAsideEarlier";
    }
    // Reached only when kind holds none of the named values.
    return "unreadable";
}

}  // namespace kestrand
