#pragma once
// The service's authoritative state as its state file holds it: the plan,
// the install prefix learned from the app, the time zone the plan was last
// evaluated in and the open release request. Pure: encoding, decoding with
// a version check first, and the names of set-aside files. The file itself
// is StateFile's.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/StateDamage.h"
#include "plan/BlockPlan.h"
#include "plan/HardLockRelease.h"
#include "platform/Date.h"

namespace kestrand {

struct StateLoadResult;

struct StoredState {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    BlockPlan plan;
    std::optional<std::string> appBundlePath;
    std::optional<std::string> timeZoneIdentifier;
    std::optional<HardLockRelease> release;

    friend bool operator==(const StoredState&, const StoredState&) = default;

    // Classifies the file's bytes (none when there is no file) without any
    // input or output of its own.
    static StateLoadResult load(const std::optional<std::string_view>& bytes, bool setAsideEarlier);

    // "state.json.broken-<time>" or "state.json.newer-v<version>-<time>",
    // the time as UTC in ISO 8601 basic form (20261215T051310Z); none for
    // fileSetAsideEarlier, which has no file to move.
    static std::optional<std::string> setAsideName(const StateDamage& damage, Date at);

    // What a file that cannot be used whole still tells beside its plan:
    // the install prefix, the time zone and the release request, each when
    // its own key still reads. A file that is no JSON object tells nothing.
    // The plan of the result is empty.
    static StoredState fieldsBesidePlan(std::string_view bytes);

    // The details file's reading: the same fields, none when the bytes are
    // no JSON object.
    static std::optional<StoredState> details(std::string_view bytes);
};

// Name prefixes of set-aside files.
inline constexpr std::string_view stateBrokenPrefix = "state.json.broken-";
inline constexpr std::string_view stateNewerPrefix = "state.json.newer-";

// UTC in ISO 8601 basic form without fraction: 20261215T051310Z.
std::string basicIso8601(Date at);

// Keys in field order, absent optionals left out, dates as reference
// seconds.
nlohmann::ordered_json toJson(const StoredState& state);
// The file's text: compact, keys unsorted.
std::string encodeState(const StoredState& state);
// The details file's text: the state without its plan ("version",
// "appBundlePath", "timeZoneIdentifier", "release"), compact. Written
// beside the state file so that byte damage to a large plan cannot take the
// person's release request, time zone and install prefix with it.
std::string encodeDetails(const StoredState& state);
// The same text around the plan's text already written (plan/PlanText.h,
// dates as numbers), which it takes as it is.
std::string encodeState(const StoredState& state, std::string_view planText);
// The whole record by the file's reading rules; DecodeError when unusable.
StoredState storedStateFromJson(const nlohmann::json& value);
StoredState storedStateFromJson(nlohmann::json&& value);

}  // namespace kestrand
