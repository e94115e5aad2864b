#pragma once
// What the Schedules screen uses of the app's state: the saved schedules,
// the lists, whether the service reported a plan, the hard-lock query and
// the three commands. The app's state object stands behind it in the app; a
// fake stands behind it in tests. Replies arrive later, on the main thread.

#include <functional>
#include <optional>
#include <vector>

#include "app/model/Schedule.h"
#include "app/model/SiteList.h"
#include "app/ui/common/logic/ConfirmationText.h"
#include "platform/Date.h"

namespace kestrand::ui {

class ScheduleCommands {
public:
    virtual ~ScheduleCommands() = default;

    virtual bool hasPlan() const = 0;
    virtual std::vector<Schedule> schedules() const = 0;
    virtual std::vector<SiteList> lists() const = 0;
    // The end of the running hard-lock window of a switched-on hard
    // schedule at a moment; none otherwise.
    virtual std::optional<Date> lockedUntil(const Schedule& schedule, Date at) const = 0;

    // `done` gets whether the service took the change.
    virtual void saveSchedule(const Schedule& schedule, std::function<void(bool)> done) = 0;
    virtual void deleteSchedule(const Uuid& id, std::function<void(bool)> done) = 0;
    virtual void setSchedule(const Schedule& schedule, bool on, std::function<void()> done) = 0;

    // Shows the app's confirmation dialog; `action` runs only on "yes".
    virtual void askConfirmation(const ConfirmationText& text, std::function<void()> action) = 0;
    // Shows the Lists screen with that list.
    virtual void openList(const Uuid& id) = 0;
};

}  // namespace kestrand::ui
