/*
 * Tracks a release that runs over seven calendar days, from its start date and a count of
 * confirmed days. The phase is not stored: phase() works it out from those two values, the moment
 * asked about and the calendar.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/JsonRead.h"

namespace kestrand {

struct HardLockRelease {
    Date startedAt;
    // The start's own day counts as confirmed: with 1 here, day 1 gives confirmed, day 2
    // needsConfirmation and day 3 missed.
    std::int64_t confirmedDays = 1;

    friend bool operator==(const HardLockRelease&, const HardLockRelease&) = default;

    struct Phase {
        enum class Kind { needsConfirmation, confirmed, waiting, missed, ready };
        Kind kind = Kind::missed;
        std::int64_t day = 0;  // needsConfirmation, confirmed
        Date until;            // waiting
        friend bool operator==(const Phase&, const Phase&) = default;

        static Phase needsConfirmation(std::int64_t day) { return {Kind::needsConfirmation, day, {}}; }
        static Phase confirmed(std::int64_t day) { return {Kind::confirmed, day, {}}; }
        static Phase waiting(Date until) { return {Kind::waiting, 0, until}; }
        static Phase missed() { return {Kind::missed, 0, {}}; }
        static Phase ready() { return {Kind::ready, 0, {}}; }
    };

    enum class Action { start, confirm, cancel, finish, debugNextDay, debugSkipToEnd, debugClearAll };
    static std::optional<Action> actionFromRaw(std::string_view word);
    static std::string rawValue(Action action);

    static constexpr int releaseDays = 7;

    // Counts calendar days from 1: after a start at 23:50, 00:10 the next morning is already day
    // 2.
    std::int64_t releaseDay(Date at, const Calendar& calendar) const;
    // Once confirmedDays reaches releaseDays the day number no longer matters: the phase is
    // waiting, and ready from the end moment itself onwards.
    Phase phase(Date at, const Calendar& calendar) const;

    // {"startedAt", "confirmedDays"}, in that order. Reading requires both
    // keys and throws DecodeError otherwise; unknown keys are ignored.
    nlohmann::ordered_json toJson(DateForm form) const;
    static HardLockRelease fromJson(const nlohmann::json& value, DateForm form);
};

}  // namespace kestrand
