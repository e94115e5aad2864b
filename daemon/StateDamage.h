#pragma once
// Why the service's state file cannot be used.

#include <cstdint>
#include <string>

namespace kestrand {

struct StateDamage {
    enum class Kind {
        unreadable,           // cannot be read or decoded; `reason` says why
        newerVersion,         // written by a newer format; `version` is its version
        fileSetAsideEarlier,  // no state file, but an earlier one was moved aside
    };

    Kind kind = Kind::unreadable;
    std::string reason;
    std::int64_t version = 0;

    static StateDamage unreadable(std::string reason) { return {Kind::unreadable, std::move(reason), 0}; }
    static StateDamage newerVersion(std::int64_t version) { return {Kind::newerVersion, {}, version}; }
    static StateDamage fileSetAsideEarlier() { return {Kind::fileSetAsideEarlier, {}, 0}; }

    // The case and its value, for the log: "unreadable(<reason>)",
    // "newerVersion(3)", "fileSetAsideEarlier".
    std::string description() const;

    // Same case and equal payload; the factories leave the other payload
    // at its default, so comparing all fields compares just that.
    friend bool operator==(const StateDamage&, const StateDamage&) = default;
};

}  // namespace kestrand
