/*
 * Turns weekly schedules into pending notifications for the next 7 days. update() stores the
 * schedules and list names, reschedule() has plannedRequests() compute the set from them, and
 * replacePendingRequests() swaps it for the old one in the pending store. Two flags steer this:
 * isOn_, the user's saved choice, and isAllowed_, whether a notification server is there. After
 * start(), changes of the server and of the clock lead into the same reschedule(), so the set is
 * rebuilt whole and never patched.
 */
#include "app/core/ScheduleNotifier.h"

#include <QSettings>

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "app/core/NotificationServer.h"
#include "app/core/WallClockTimer.h"
#include "app/core/linux/DBusNotificationServer.h"
#include "app/core/linux/TimerfdWallClockTimer.h"

namespace kestrand {

namespace {

// Marks the identifiers that belong to this class. replacePendingRequests() removes by it and
// makeRequest() writes it, so both must use the same text.
constexpr std::string_view prefix = "schedule.";

std::string weekdayName(int weekday) {
    static const std::array<const char*, 7> names{"Monday", "Tuesday", "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
    // The clamp keeps the index within the array: 0 gives Monday, 9 gives Sunday.
    return names[static_cast<std::size_t>(std::clamp(weekday, 1, 7) - 1)];
}

// Plan weekdays (Monday 1 ... Sunday 7) to trigger weekdays (Sunday 1 ...).
int triggerWeekday(int weekday) { return weekday % 7 + 1; }

}  // namespace

ScheduleNotifier::ScheduleNotifier(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // The clock must be filled in before the next line hands it on. Timer and server are
    // dereferenced there, so both have to be set by the caller.
    if (!services_.clock) services_.clock = [] { return Date::now(); };
    pending_ = std::make_unique<PendingNotifications>(*services_.timer, *services_.server, services_.clock);
    const QVariant stored = settings().value(isOnKey);
    // A settings file may give the value back as text instead of a bool, so the text "false" also
    // means off. A missing value, or any other text, means on.
    isOn_ = stored.typeId() == QMetaType::Bool ? stored.toBool()
                                                : !stored.isValid() || stored.toString() != QLatin1String("false");
}

ScheduleNotifier::~ScheduleNotifier() = default;

ScheduleNotifier& ScheduleNotifier::shared() {
    // The three objects are never deleted, so the server and the timer outlive the notifier that
    // holds plain pointers to them.
    static auto* server = new DBusNotificationServer(QDBusConnection::sessionBus());
    static auto* timer = new TimerfdWallClockTimer();
    static auto* instance = new ScheduleNotifier(Services{server, timer, {}, nullptr});
    return *instance;
}

QSettings& ScheduleNotifier::settings() {
    if (services_.settings) return *services_.settings;
    // A default QSettings takes the application's and organisation's names when it is made. The
    // constructor already reads the setting, so those names must be set before the notifier
    // exists.
    if (!ownSettings_) ownSettings_ = std::make_unique<QSettings>();
    return *ownSettings_;
}

void ScheduleNotifier::setOn(bool on) {
    const bool old = isOn_;
    if (on != old) {
        isOn_ = on;
        // Listeners run before the value is saved and before the requests change: they see the new
        // isOn() but still the old pending set.
        emit isOnChanged();
    }
    // Written even when nothing changed, so a choice that equals the default is also stored.
    settings().setValue(isOnKey, on);
    if (on && !old) requestPermission();
    reschedule();
}

void ScheduleNotifier::start() {
    if (watchesClock_) return;
    watchesClock_ = true;
    auto followServer = [this] {
        const bool wasAllowed = isAllowed_;
        refreshPermission();
        // A server that comes (back) gets the requests that could not be
        // placed without it: the desktop keeps none for the app. One that
        // goes takes them along.
        if (isAllowed_ != wasAllowed) reschedule();
    };
    // Run once by hand for the present state; the handler set next covers later changes.
    // isAllowed_ starts as true, so this first run reschedules only if the bus already reports
    // that no server is available.
    followServer();
    services_.server->setAvailabilityHandler(followServer);
    // The planned windows were computed from the old clock or time zone, so they are computed
    // again.
    pending_->setTimeChangeHandler([this] { reschedule(); });
}

void ScheduleNotifier::update(const std::vector<Schedule>& schedules, const std::vector<SiteList>& lists) {
    std::map<Uuid, std::string> names;
    for (const auto& list : lists) names.emplace(list.id, list.name.empty() ? "Untitled list" : list.name);
    // Only names are compared, so a list whose sites alone changed causes no rebuild.
    if (schedules == schedules_ && names == listNames_) return;
    schedules_ = schedules;
    listNames_ = std::move(names);
    reschedule();
}

void ScheduleNotifier::reschedule() {
    // Switched off gives an empty set, which still goes through the replacement and so clears what
    // was pending.
    const auto requests = isOn_ ? plannedRequests(services_.clock(), Calendar::current(), schedules_, listNames_)
                                : std::vector<NotificationRequest>{};
    replacePendingRequests(requests);
}

void ScheduleNotifier::replacePendingRequests(const std::vector<NotificationRequest>& requests) {
    std::vector<std::string> ours;
    for (const auto& id : pending_->identifiers()) {
        if (std::string_view(id).starts_with(prefix)) ours.push_back(id);
    }
    // Removal comes before both early returns below, so old requests go even when no new ones may
    // be placed.
    pending_->remove(ours);
    if (requests.empty()) return;
    // Allowed means a server is there to show them. Until the bus has said
    // whether one is, the requests are placed: most desktops have one.
    refreshPermission();
    if (!isAllowed_) return;
    for (const auto& request : requests) pending_->add(request);
}

// Nothing is asked of the user here; the server's state is just read again.
void ScheduleNotifier::requestPermission() { refreshPermission(); }

void ScheduleNotifier::refreshPermission() {
    // Nothing is concluded before the bus has answered, so the setting
    // does not flicker to "not allowed" at every start.
    if (!services_.server->isKnown()) return;
    setAllowed(services_.server->isAvailable());
}

void ScheduleNotifier::setAllowed(bool allowed) {
    if (allowed == isAllowed_) return;
    isAllowed_ = allowed;
    emit isAllowedChanged();
}

std::vector<NotificationRequest> ScheduleNotifier::plannedRequests(Date now, const Calendar& calendar,
                                                                   const std::vector<Schedule>& schedules,
                                                                   const std::map<Uuid, std::string>& listNames) {
    const Date limit = now.adding(lookAhead);
    std::vector<NotificationRequest> requests;
    for (const auto& schedule : schedules) {
        if (!schedule.isOn) continue;
        // The range is a day wider on both sides than the 7 days asked for. At 01:00 a window from
        // 22:00 to 06:00 has already started, yet its end is still to be announced. The tests
        // below cut the edges back to the real range.
        const auto windows = schedule.weeklyTimes().windows(now.adding(-86400), limit.adding(86400), calendar);
        for (const auto& window : windows) {
            // Now is excluded and the limit included, so a weekly moment is not taken at both
            // ends. At Monday 09:00 sharp, today's 09:00 start is left out and next Monday's is
            // taken.
            if (window.start > now && window.start <= limit) {
                requests.push_back(makeRequest(Edge::start, schedule, window, calendar, listNames));
            }
            if (window.end > now && window.end <= limit) {
                requests.push_back(makeRequest(Edge::end, schedule, window, calendar, listNames));
            }
        }
    }
    // Equal moments keep schedule order, then window order, start before end.
    std::stable_sort(requests.begin(), requests.end(),
                     [](const NotificationRequest& a, const NotificationRequest& b) { return a.date < b.date; });
    std::vector<NotificationRequest> kept;
    std::set<std::string> seen;
    for (auto& request : requests) {
        // The requests are sorted by now, so the limit drops the latest ones.
        if (kept.size() == mostRequests) break;
        // A repeated hour after a daylight-saving change can give one
        // weekday, hour and minute twice; the later one would replace the
        // earlier, so the first stays.
        if (!seen.insert(request.identifier).second) continue;
        kept.push_back(std::move(request));
    }
    return kept;
}

NotificationRequest ScheduleNotifier::makeRequest(Edge edge, const Schedule& schedule, const Window& window,
                                                  const Calendar& calendar,
                                                  const std::map<Uuid, std::string>& listNames) {
    const std::string name = schedule.name.empty() ? schedule.whenText() : schedule.name;
    NotificationRequest request;
    if (edge == Edge::start) {
        std::string lists;
        for (const auto& id : schedule.listIDs) {
            const auto found = listNames.find(id);
            // An id without a known name is left out of the text.
            if (found == listNames.end()) continue;
            if (!lists.empty()) lists += ", ";
            lists += found->second;
        }
        const auto end = calendar.hourMinute(window.end);
        std::string time = fmt::format("{:02d}:{:02d}", end.hour, end.minute);
        // A window that ends on a later day names that day.
        if (calendar.startOfDay(window.end) != calendar.startOfDay(window.start)) {
            // A window from Thursday 22:00 to Friday 06:00 reads "until Friday 06:00"; one from
            // 09:00 to 17:00 reads "until 17:00".
            time = weekdayName(calendar.weekday(window.end)) + " " + time;
        }
        request.title = name + " starts";
        request.body = "Kestrand blocks " + lists + " until " + time +
                       (schedule.lock.isHard() ? ". You cannot stop it." : ".");
        request.date = window.start;
    } else {
        request.title = name + " ends";
        request.body = "Your websites are open again.";
        request.date = window.end;
    }
    const auto parts = calendar.components(request.date);
    request.trigger = {triggerWeekday(parts.weekday), parts.hour, parts.minute};
    // Holds the weekday and time but no date, as the request repeats weekly: a start on Monday at
    // 09:00 ends in ".start.2-9-0". plannedRequests() relies on this to find repeated moments.
    request.identifier = std::string(prefix) + schedule.id.text() + (edge == Edge::start ? ".start." : ".end.") +
                         std::to_string(request.trigger.weekday) + "-" + std::to_string(request.trigger.hour) + "-" +
                         std::to_string(request.trigger.minute);
    return request;
}

}  // namespace kestrand
