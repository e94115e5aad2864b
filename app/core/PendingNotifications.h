#pragma once
// The app's own table of pending schedule notifications, which the Linux
// desktop does not keep for it: each request fires at the next local
// moment with its weekday, hour and minute, and again every week, from one
// wall-clock timer armed at the earliest of them. A clock or zone change
// works every next moment out anew.
// Main thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/NotificationRequest.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand {

class NotificationServer;
class WallClockTimer;

class PendingNotifications {
public:
    using Clock = std::function<Date()>;

    PendingNotifications(WallClockTimer& timer, NotificationServer& server, Clock clock);

    std::vector<std::string> identifiers() const;
    const NotificationRequest* request(const std::string& identifier) const;
    std::optional<Date> nextFire(const std::string& identifier) const;
    // A request with an identifier already pending replaces it.
    void add(const NotificationRequest& request);
    void remove(const std::vector<std::string>& identifiers);

    // Called after a clock or zone change has re-armed the table.
    void setTimeChangeHandler(std::function<void()> changed) { timeChanged_ = std::move(changed); }

    // The first local moment strictly after `after` with the trigger's
    // weekday, hour and minute; a time the day skips gives the moment after
    // the jump. None only for dates outside any calendar.
    static std::optional<Date> nextFireDate(const NotificationTrigger& trigger, Date after, const Calendar& calendar);

private:
    struct Entry {
        NotificationRequest request;
        std::optional<Date> next;
    };

    void fire();
    void timeChanged();
    void arm();

    WallClockTimer& timer_;
    NotificationServer& server_;
    Clock clock_;
    std::map<std::string, Entry> entries_;
    std::function<void()> timeChanged_;
};

}  // namespace kestrand
