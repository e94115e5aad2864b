/*
 * Derives a block's end, elapsed share and default name from its start and duration, and converts
 * blocks to and from the service's PlannedBlock. The end is worked out anew by endDate() on each
 * call, and progress() and plannedBlock() both go through it, so no stored end has to be kept in
 * step. fromPlannedBlock() goes the other way and rebuilds the chosen duration where the planned
 * fields still agree with the planned end. The hash covers the same fields as the defaulted
 * equality, so a new field changes both.
 */
#include "app/model/Block.h"

#include "app/model/SortedUnique.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/model/ValueHash.h"

namespace kestrand {

namespace {

constexpr double secondsPerHour = 3600.0;

// A name with a hyphen, such as "he-IL", is read as a language tag; one without, such as "he_IL",
// or one the tag parser rejects goes to ICU's own constructor. The copy supplies the terminated
// string that both ICU calls need.
icu::Locale icuLocale(std::string_view locale) {
    const std::string name(locale);
    if (name.find('-') != std::string::npos) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale tagged = icu::Locale::forLanguageTag(name, status);
        if (U_SUCCESS(status)) return tagged;
    }
    return icu::Locale(name.c_str());
}

// Whether the region of `locale` counts the local moment as weekend. ICU's
// week data knows each region's weekend days (and, for a few, a weekend
// that begins or ends during a day); the local day and time come from our
// calendar, because ICU's own zone data is outdated.
bool isInWeekend(Date moment, const Calendar& calendar, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance() takes ownership of the zone while getGMT() hands out a shared one, hence
    // the clone. Only the week data of this calendar is asked for, so its zone has no effect on
    // the answer.
    std::unique_ptr<icu::Calendar> regional(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icuLocale(locale), status));
    if (U_FAILURE(status) || !regional) return false;

    const LocalDateTime local = calendar.components(moment);
    // Our weekdays run Monday 1 ... Sunday 7, ICU's Sunday 1 ... Saturday 7.
    const auto day = static_cast<UCalendarDaysOfWeek>(local.weekday % 7 + 1);
    const UCalendarWeekdayType type = regional->getDayOfWeekType(day, status);
    if (U_FAILURE(status)) return false;
    if (type == UCAL_WEEKDAY) return false;
    if (type == UCAL_WEEKEND) return true;

    // Only a day that is partly weekend gets here. With a transition at 18:00, which is 64,800,000
    // ms, an onset day is weekend from 18:00:00 on, and a cease day is weekend up to but not
    // including 18:00:00.
    const int32_t transition = regional->getWeekendTransition(day, status);
    if (U_FAILURE(status)) return type == UCAL_WEEKEND_CEASE;
    const int32_t millisecondsInDay = ((local.hour * 60 + local.minute) * 60 + local.second) * 1000;
    return type == UCAL_WEEKEND_ONSET ? millisecondsInDay >= transition : millisecondsInDay < transition;
}

// The hours 22 to 4 match no range and fall through to the last name, so the night needs no test
// that wraps around midnight.
std::string shortBlockName(int hour) {
    if (hour >= 5 && hour <= 11) return "Morning focus";
    if (hour >= 12 && hour <= 16) return "Afternoon focus";
    if (hour >= 17 && hour <= 21) return "Evening quiet";
    return "Night guard";
}

}  // namespace

std::optional<Date> Block::endDate() const {
    if (const auto seconds = duration.timedSeconds()) return start.adding(*seconds);
    if (const auto* until = duration.untilValue()) return until->date;
    return std::nullopt;
}

double Block::progress(Date at) const {
    const auto end = endDate();
    // An end at or before the start is possible, since endDate() does not reject a zero or
    // negative amount or an early until date. Leaving here also keeps the division below from a
    // zero span.
    if (!end || !(*end > start)) return 0.0;
    const double ratio = at.since(start) / end->since(start);
    // NaN (a date that is no number) falls into the first branch.
    if (!(ratio > 0.0)) return 0.0;
    if (ratio > 1.0) return 1.0;
    return ratio;
}

std::string Block::suggestedName(const BlockDuration& duration, Date start, const Calendar& calendar,
                                 std::string_view locale) {
    const auto seconds = duration.timedSeconds();
    // Forever and until durations both have no timed seconds and take this name.
    if (!seconds) return "Always on";
    const double hours = *seconds / secondsPerHour;
    // The limits fall from 30 days to 4 hours and the first match wins, so their order matters: 7
    // days are 168 hours and give "Clean stretch", 3 days are 72 and give "Days of quiet".
    if (hours >= 720) return "Always on";
    if (hours >= 168) return "Clean stretch";
    if (hours >= 48) return "Days of quiet";
    if (hours >= 24) return "A full day";
    // Only the start moment is tested, not the rest of the span.
    if (hours >= 4) return isInWeekend(start, calendar, locale) ? "Weekend room" : "Workday focus";
    return shortBlockName(calendar.hourMinute(start).hour);
}

PlannedBlock Block::plannedBlock(std::vector<std::string> hosts, std::vector<std::string> apps) const {
    PlannedBlock planned;
    planned.id = id;
    planned.name = name;
    planned.hard = lock.isHard();
    planned.start = start;
    planned.end = endDate();
    // Amount and unit travel beside the end so that fromPlannedBlock() can restore "2 hours"
    // instead of a bare date.
    if (const auto* timed = duration.timedValue()) {
        planned.durationAmount = timed->amount;
        planned.durationUnit = std::string(timed->unit.rawValue());
    }
    planned.listIDs = listIDs;
    planned.hosts = sortedUnique(std::move(hosts));
    planned.apps = sortedUnique(std::move(apps));
    return planned;
}

Block Block::fromPlannedBlock(const PlannedBlock& planned) {
    Block block;
    block.id = planned.id;
    block.name = planned.name;
    block.listIDs = planned.listIDs;
    block.lock = LockMode::fromHard(planned.hard);
    block.start = planned.start;
    if (!planned.end) {
        block.duration = BlockDuration::forever();
        return block;
    }
    // The until form stands unless the rest proves the timed one; each early return below leaves
    // it in place.
    block.duration = BlockDuration::until(*planned.end);
    if (!planned.durationAmount || !planned.durationUnit) return block;
    const auto unit = DurationUnit::fromRawValue(*planned.durationUnit);
    if (!unit) return block;
    const auto timed = BlockDuration::timed(*planned.durationAmount, *unit);
    const Date explained = planned.start.adding(*timed.timedSeconds());
    // For 2 hours the explained end is start + 7200 s. If the planned end was moved to start +
    // 9000 s, the gap of 1800 s keeps the until form, so the block shows its real end.
    if (std::fabs(explained.since(*planned.end)) < 1.0) block.duration = timed;
    return block;
}

}  // namespace kestrand

std::size_t std::hash<kestrand::Block>::operator()(const kestrand::Block& block) const noexcept {
    using kestrand::hashCombined;
    std::size_t h = std::hash<kestrand::Uuid>{}(block.id);
    h = hashCombined(h, block.name);
    // The size goes in ahead of the ids, and the ids in their order, because equality also depends
    // on the order of the lists.
    h = hashCombined(h, block.listIDs.size());
    for (const auto& id : block.listIDs) h = hashCombined(h, id);
    h = hashCombined(h, block.lock);
    h = hashCombined(h, block.start.seconds);
    h = hashCombined(h, block.duration);
    return h;
}
