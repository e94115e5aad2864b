#pragma once
// What the tray panel shows: the blocks and schedule windows that run now,
// the header count, the texts when nothing runs, and the warning row.
//
// The warning reads the service's verdict on the filter only while the
// filter is on: while its status is still unknown, the panel does not say
// that blocking fails (Settings then says the filter is being checked).

#include <optional>
#include <string>
#include <vector>

#include "app/model/Block.h"
#include "app/model/LockMode.h"
#include "app/model/Schedule.h"
#include "app/model/SiteList.h"
#include "messages/FilterHealth.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace kestrand {

class MenuBarPanelLogic {
public:
    MenuBarPanelLogic() = delete;

    // The cases of the service client's and the filter installer's status,
    // without their payloads.
    enum class ServiceState { connected, damaged, failed, unknown, notInstalled, notRunning, needsApproval };
    enum class FilterState { failed, unknown, off, waitingForApproval, needsApplicationsFolder, on };

    struct ActiveItem {
        Uuid id;
        std::string title;
        LockMode lock;
        std::optional<Date> end;
        std::string softNote;
        std::vector<SiteList> lists;
        friend bool operator==(const ActiveItem&, const ActiveItem&) = default;
    };

    // Blocks that have not ended, in their order, then switched-on
    // schedules inside one of their windows, in their order.
    static std::vector<ActiveItem> activeItems(const std::vector<Block>& blocks,
                                               const std::vector<Schedule>& schedules,
                                               const std::vector<SiteList>& lists, Date now,
                                               const Calendar& calendar);

    // "", "Block active", "3 blocks active".
    static std::string headerCount(std::size_t itemCount);
    // The count is drawn in the OK colour only while the filter enforces.
    static bool headerIsOk(FilterHealth health);

    static std::string emptyTitle(bool hasPlan);
    // "The background service cannot report its plan.", "Start a block in
    // Kestrand." or "Next: Workday, Mon 09:00".
    static std::string emptyDetail(bool hasPlan, const std::vector<Schedule>& schedules, Date now,
                                   const Calendar& calendar);

    static bool showsWarning(FilterState filter, ServiceState service, FilterHealth health);
    static std::string warningText(FilterState filter, ServiceState service, FilterHealth health);

    // "Hard lock · No in-app off switch", "Soft lock · You can end it in the app".
    static std::string lockLine(const ActiveItem& item);
    // "12m remaining" and the other steps of TimeLeft.
    static std::string remainingText(const ActiveItem& item, Date now);
};

}  // namespace kestrand
