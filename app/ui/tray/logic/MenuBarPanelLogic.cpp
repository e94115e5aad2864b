/*
 * Turns the plan, the lists and the three statuses into the rows and texts of the tray panel.
 * Nothing is stored: each function works from its arguments alone, and the current time and
 * calendar are passed in. activeItems builds the rows, which lockLine and remainingText then put
 * into words one at a time. showsWarning decides whether the warning row appears, and warningText
 * picks its wording.
 */
#include "app/ui/tray/logic/MenuBarPanelLogic.h"

#include <algorithm>

#include "app/model/CountText.h"
#include "app/model/TimeOfDay.h"
#include "app/ui/common/logic/SharedTexts.h"
#include "app/ui/common/logic/TimeLeft.h"

namespace kestrand {

namespace {

// The result follows the order of the ids, not that of the lists. An id without a matching list is
// left out, so an item can name fewer lists than it has ids.
std::vector<SiteList> listsNamed(const std::vector<Uuid>& ids, const std::vector<SiteList>& lists) {
    std::vector<SiteList> named;
    for (const auto& id : ids) {
        const auto it = std::find_if(lists.begin(), lists.end(), [&](const SiteList& l) { return l.id == id; });
        if (it != lists.end()) named.push_back(*it);
    }
    return named;
}

std::string scheduleName(const Schedule& schedule) {
    return schedule.name.empty() ? schedule.whenText() : schedule.name;
}

}  // namespace

std::vector<MenuBarPanelLogic::ActiveItem> MenuBarPanelLogic::activeItems(const std::vector<Block>& blocks,
                                                                          const std::vector<Schedule>& schedules,
                                                                          const std::vector<SiteList>& lists,
                                                                          Date now, const Calendar& calendar) {
    std::vector<ActiveItem> items;
    for (const auto& block : blocks) {
        const auto end = block.endDate();
        // The end is exclusive: a block that ends at 10:00 is gone at 10:00 sharp. A block without
        // an end date stays.
        if (end && !(now < *end)) continue;
        items.push_back({block.id, block.name, block.lock, end, "You can end it in the app",
                         listsNamed(block.listIDs, lists)});
    }
    for (const auto& schedule : schedules) {
        if (!schedule.isOn) continue;
        const auto window = schedule.weeklyTimes().currentWindow(now, calendar);
        if (!window) continue;
        // The end is that of the current window, not of the schedule, so the remaining time counts
        // down to the close of today's window, for example.
        items.push_back({schedule.id, scheduleName(schedule) + " \u00b7 Schedule", schedule.lock, window->end,
                         "You can turn it off in the app", listsNamed(schedule.listIDs, lists)});
    }
    return items;
}

std::string MenuBarPanelLogic::headerCount(std::size_t itemCount) {
    if (itemCount == 0) return {};
    if (itemCount == 1) return "Block active";
    // The count is cast to 64 bits to fit the %lld in the text.
    return countText("%lld blocks active", static_cast<std::int64_t>(itemCount));
}

bool MenuBarPanelLogic::headerIsOk(FilterHealth health) {
    // A plan held but not saved is enforced all the same.
    return health == FilterHealth::enforcing || health == FilterHealth::heldNotSaved;
}

std::string MenuBarPanelLogic::emptyTitle(bool hasPlan) {
    return hasPlan ? "Nothing is blocked right now" : "Kestrand cannot show your blocks";
}

// Searches the switched-on schedules for the earliest next boundary; a schedule without one is
// passed over. With boundaries at 14:00, 09:00 and 09:00, the second schedule is named. The blocks
// play no part here.
std::string MenuBarPanelLogic::emptyDetail(bool hasPlan, const std::vector<Schedule>& schedules, Date now,
                                           const Calendar& calendar) {
    if (!hasPlan) return "The background service cannot report its plan.";
    const Schedule* next = nullptr;
    Date nextDate;
    for (const auto& schedule : schedules) {
        if (!schedule.isOn) continue;
        const auto boundary = schedule.weeklyTimes().nextBoundary(now, calendar);
        if (!boundary) continue;
        // Strictly earlier: on equal dates the first schedule wins.
        if (next == nullptr || *boundary < nextDate) {
            next = &schedule;
            nextDate = *boundary;
        }
    }
    if (next == nullptr) return "Start a block in Kestrand.";
    return "Next: " + scheduleName(*next) + ", " + timeText(nextDate, now, calendar);
}

// Checks the filter's own state first, then the service, then the health verdict. A failed service
// therefore warns even while the filter is unknown, but an unknown filter with a connected service
// stays quiet whatever the health says.
bool MenuBarPanelLogic::showsWarning(FilterState filter, ServiceState service, FilterHealth health) {
    switch (filter) {
        case FilterState::off:
        case FilterState::waitingForApproval:
        case FilterState::needsApplicationsFolder:
        case FilterState::failed:
            return true;
        case FilterState::unknown:
        case FilterState::on:
            break;
    }
    switch (service) {
        case ServiceState::damaged:
        case ServiceState::failed:
        case ServiceState::notInstalled:
        case ServiceState::notRunning:
        case ServiceState::needsApproval:
            return true;
        case ServiceState::connected:
        case ServiceState::unknown:
            break;
    }
    // The verdict on the filter means something only while the filter is on.
    if (filter != FilterState::on) return false;
    return health == FilterHealth::behind || health == FilterHealth::notFiltering ||
           health == FilterHealth::notReachable;
}

// Picks words only and does not check that a warning is due, so the text counts only when
// showsWarning holds. A damaged service comes before the health verdicts. The specific texts need
// the filter to be on: with the filter off, even a damaged service gets the general text at the
// end.
std::string MenuBarPanelLogic::warningText(FilterState filter, ServiceState service, FilterHealth health) {
    const bool filterOn = filter == FilterState::on;
    if (service == ServiceState::damaged && filterOn) return "Kestrand lost its saved plan. Open Kestrand to see more.";
    if (filterOn && health == FilterHealth::behind) return "The filter is behind your plan. Open Kestrand to see more.";
    if (filterOn && health == FilterHealth::notReachable) {
        return "Kestrand can\u2019t reach the filter. Open Kestrand to see more.";
    }
    return "Blocking isn\u2019t working. Open Kestrand to fix it.";
}

// The item's soft note is used only when the lock is not hard, so activeItems can fill it in
// without looking at the lock.
std::string MenuBarPanelLogic::lockLine(const ActiveItem& item) {
    return SharedTexts::lockText(item.lock) + " \u00b7 " +
           (item.lock.isHard() ? std::string("No in-app off switch") : item.softNote);
}

// The end may be absent, and is handed on as it is; TimeLeft chooses the words for that case too.
std::string MenuBarPanelLogic::remainingText(const ActiveItem& item, Date now) {
    return TimeLeft::until(item.end, now).remainingText();
}

}  // namespace kestrand
