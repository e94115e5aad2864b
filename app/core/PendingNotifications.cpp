/*
 * Keeps weekly notifications in a map and drives them from a single timer. Every change to the
 * table ends in `arm`, which hands the timer the earliest next moment. When the timer fires, due
 * entries are shown and moved on to their next occurrence; when the time changes, all entries are
 * recalculated without showing anything.
 */
#include "app/core/PendingNotifications.h"

#include "app/core/NotificationServer.h"
#include "app/core/WallClockTimer.h"

namespace kestrand {

PendingNotifications::PendingNotifications(WallClockTimer& timer, NotificationServer& server, Clock clock)
    : timer_(timer), server_(server), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return Date::now(); };
    // The first handler is the timer firing; the other two share one reaction. They capture
    // `this`, so the table must stay at its address while the timer can call them.
    timer_.setHandlers({[this] { fire(); }, [this] { timeChanged(); }, [this] { timeChanged(); }});
}

std::optional<Date> PendingNotifications::nextFireDate(const NotificationTrigger& trigger, Date after,
                                                       const Calendar& calendar) {
    // Plan weekdays run Monday 1 ... Sunday 7; triggers Sunday 1 ... Saturday 7.
    const int wanted = trigger.weekday == 1 ? 7 : trigger.weekday - 1;
    // Day 0 can match and still be too early. With trigger weekday 4 at 9:00, `wanted` is 3; asked
    // on a Wednesday at 10:00, day 0 gives 9:00, which has passed, and day 7 gives the answer.
    for (int days = 0; days <= 8; ++days) {
        const auto day = calendar.addingDays(days, after);
        if (!day) return std::nullopt;
        if (calendar.weekday(*day) != wanted) continue;
        const auto moment = calendar.setting(trigger.hour, trigger.minute, *day);
        // Strictly later, so that `fire`, asking at the very moment of an entry, does not get that
        // same moment back.
        if (moment && *moment > after) return moment;
    }
    return std::nullopt;
}

std::vector<std::string> PendingNotifications::identifiers() const {
    std::vector<std::string> ids;
    for (const auto& [id, entry] : entries_) ids.push_back(id);
    return ids;
}

const NotificationRequest* PendingNotifications::request(const std::string& identifier) const {
    const auto found = entries_.find(identifier);
    // The pointer goes into the map and holds until that entry is removed; adding other entries
    // does not move it.
    return found == entries_.end() ? nullptr : &found->second.request;
}

std::optional<Date> PendingNotifications::nextFire(const std::string& identifier) const {
    const auto found = entries_.find(identifier);
    return found == entries_.end() ? std::nullopt : found->second.next;
}

void PendingNotifications::add(const NotificationRequest& request) {
    entries_[request.identifier] = Entry{request, nextFireDate(request.trigger, clock_(), Calendar::current())};
    arm();
}

void PendingNotifications::remove(const std::vector<std::string>& identifiers) {
    for (const auto& id : identifiers) entries_.erase(id);
    arm();
}

void PendingNotifications::fire() {
    const Date now = clock_();
    const Calendar calendar = Calendar::current();
    for (auto& [id, entry] : entries_) {
        if (!entry.next || *entry.next > now) continue;
        server_.show(entry.request.title, entry.request.body);
        // Counted from `now`, not from the old moment: an entry that is two weeks overdue is shown
        // once, then waits for its next future moment.
        entry.next = nextFireDate(entry.request.trigger, now, calendar);
    }
    arm();
}

void PendingNotifications::timeChanged() {
    const Date now = clock_();
    const Calendar calendar = Calendar::current();
    // Moments the jump passed over are not shown late.
    for (auto& [id, entry] : entries_) entry.next = nextFireDate(entry.request.trigger, now, calendar);
    arm();
    // Called last, when the loop is over and the timer is armed, so the handler may add or remove
    // requests.
    if (timeChanged_) timeChanged_();
}

void PendingNotifications::arm() {
    std::optional<Date> earliest;
    for (const auto& [id, entry] : entries_) {
        if (entry.next && (!earliest || *entry.next < *earliest)) earliest = entry.next;
    }
    // With no entry due, the timer receives an empty date.
    timer_.arm(earliest);
}

}  // namespace kestrand
