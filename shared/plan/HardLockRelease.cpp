#include "plan/HardLockRelease.h"

#include <array>
#include <utility>

namespace kestrand {

namespace {

constexpr std::array<std::pair<HardLockRelease::Action, std::string_view>, 7> actionWords{{
    {HardLockRelease::Action::start, "start"},
    {HardLockRelease::Action::confirm, "confirm"},
    {HardLockRelease::Action::cancel, "cancel"},
    {HardLockRelease::Action::finish, "finish"},
    {HardLockRelease::Action::debugNextDay, "debugNextDay"},
    {HardLockRelease::Action::debugSkipToEnd, "debugSkipToEnd"},
    {HardLockRelease::Action::debugClearAll, "debugClearAll"},
}};

constexpr double weekInSeconds = 604800.0;

}  // namespace

std::optional<HardLockRelease::Action> HardLockRelease::actionFromRaw(std::string_view word) {
    for (const auto& [action, raw] : actionWords) {
        if (raw == word) return action;
    }
    return std::nullopt;
}

std::string HardLockRelease::rawValue(Action action) {
    for (const auto& [candidate, raw] : actionWords) {
        if (candidate == action) return std::string(raw);
    }
    return {};
}

std::int64_t HardLockRelease::releaseDay(Date at, const Calendar& calendar) const {
    // Calendar days, not 24-hour periods: the start's day is day 1 whatever
    // the clock time, and a 23- or 25-hour day is still one day.
    const Date firstDay = calendar.startOfDay(startedAt);
    const Date day = calendar.startOfDay(at);
    return static_cast<std::int64_t>(calendar.daysBetween(firstDay, day).value_or(0)) + 1;
}

HardLockRelease::Phase HardLockRelease::phase(Date at, const Calendar& calendar) const {
    if (confirmedDays < releaseDays) {
        const std::int64_t day = releaseDay(at, calendar);
        if (confirmedDays < day) return day == confirmedDays + 1 ? Phase::needsConfirmation(day) : Phase::missed();
        return Phase::confirmed(confirmedDays);
    }
    // The waiting time ends at the same wall-clock time seven calendar days
    // after the start, so across a clock change it is 167 or 169 hours.
    const Date end = calendar.addingDays(releaseDays, startedAt).value_or(startedAt.adding(weekInSeconds));
    return at >= end ? Phase::ready() : Phase::waiting(end);
}

nlohmann::ordered_json HardLockRelease::toJson(DateForm form) const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["startedAt"] = dateToJson(startedAt, form);
    json["confirmedDays"] = confirmedDays;
    return json;
}

HardLockRelease HardLockRelease::fromJson(const nlohmann::json& value, DateForm form) {
    const auto& obj = json_read::object(value, "release");
    HardLockRelease release;
    release.startedAt = json_read::date(obj, "startedAt", form);
    release.confirmedDays = json_read::integer(obj, "confirmedDays");
    return release;
}

}  // namespace kestrand
