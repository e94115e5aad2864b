#pragma once
// The hard-lock release actions: start a request, confirm a day, cancel,
// and finish after the 7 days, which is the one way to end hard locks
// early. Pure: the plan and the open request go in with `now` and the
// calendar, the new plan and request come out with the refusal, if any.

#include <optional>
#include <string>

#include "plan/BlockPlan.h"
#include "plan/HardLockRelease.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand {

class ReleaseRules {
public:
    ReleaseRules() = delete;

    struct Change {
        BlockPlan plan;
        std::optional<HardLockRelease> release;
        // Why the action was not carried out; none on success.
        std::optional<std::string> refusal;
        // The plan store re-evaluates after this action (every success, and
        // a missed day that ends the request).
        bool reevaluate = false;

        bool succeeded() const { return !refusal.has_value(); }
        friend bool operator==(const Change&, const Change&) = default;
    };

    static inline const std::string requestOpen = "A request is open already.";
    static inline const std::string noLongHardLock = "No hard lock lasts longer than 7 days.";
    static inline const std::string noRequest = "No request is open.";
    static inline const std::string noConfirmationToday = "Today needs no confirmation.";
    static inline const std::string notOver = "The 7 days are not over.";
    static inline const std::string noDebugActions = "Release builds have no debug actions.";

    static Change apply(HardLockRelease::Action action, const BlockPlan& plan,
                        const std::optional<HardLockRelease>& release, Date now, const Calendar& calendar);

    // The calendar's date 7 days after `from`, or 7 × 24 hours later when
    // the calendar gives none.
    static Date sevenDaysAfter(Date from, const Calendar& calendar);

private:
    static Change start(const BlockPlan& plan, const std::optional<HardLockRelease>& release, Date now,
                        const Calendar& calendar);
    static Change confirm(const BlockPlan& plan, const std::optional<HardLockRelease>& release, Date now,
                          const Calendar& calendar);
    static Change finish(const BlockPlan& plan, const std::optional<HardLockRelease>& release, Date now,
                         const Calendar& calendar);
    static bool lastsPastLimit(const BlockPlan& plan, Date now, const Calendar& calendar);
};

}  // namespace kestrand
