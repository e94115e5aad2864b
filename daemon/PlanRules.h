#pragma once
// The service's judge of every command that changes the plan. Each rule
// takes the current plan, the command's argument, `now` and the calendar,
// and gives back the new plan or throws a Refusal. Every accepted command
// ends in keepHardLocks, which guarantees that a running hard block keeps
// running to its end with at least what it blocked, and that the running
// range of a hard, switched-on schedule stays in force until it ends,
// whatever the command did to the schedule.
//
// Everything here is pure: no state, no I/O, no logging, no clock of its
// own. The one thing taken from outside is a fresh random id for a new
// holding block.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plan/BlockPlan.h"
#include "plan/PlannedBlock.h"
#include "plan/PlannedList.h"
#include "plan/PlannedSchedule.h"
#include "plan/WeeklyTimes.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace kestrand {

class PlanRules {
public:
    PlanRules() = delete;

    // A command refused by a rule; `reason` is the sentence the app shows.
    struct Refusal : std::exception {
        explicit Refusal(std::string text) : reason(std::move(text)) {}
        const char* what() const noexcept override { return reason.c_str(); }
        friend bool operator==(const Refusal& a, const Refusal& b) { return a.reason == b.reason; }

        std::string reason;
    };

    // What resolving an entry's list references against the app's lists
    // gives: the matched ids in order, and the sorted unions of their
    // hosts and apps.
    struct ResolvedLists {
        std::vector<Uuid> ids;
        std::vector<std::string> hosts;
        std::vector<std::string> apps;
        friend bool operator==(const ResolvedLists&, const ResolvedLists&) = default;
    };

    // A rule with its command's argument bound in, as the plan store runs it.
    using Rule = std::function<BlockPlan(const BlockPlan& plan, Date now, const Calendar& calendar)>;

    static inline const std::string alreadyRunning = "This block runs already.";
    static inline const std::string noTimeLeft = "This block has no time left.";
    static inline const std::string hardBlockRunsToEnd = "A hard block runs to its end.";

    // The five commands. Each throws Refusal where stated and otherwise
    // returns the new plan; the input plan is never changed.
    static BlockPlan startBlock(PlannedBlock block, const BlockPlan& plan, Date now, const Calendar& calendar);
    static BlockPlan stopBlock(const Uuid& id, const BlockPlan& plan, Date now, const Calendar& calendar);
    static BlockPlan saveSchedule(const PlannedSchedule& schedule, const BlockPlan& plan, Date now,
                                  const Calendar& calendar);
    static BlockPlan deleteSchedule(const Uuid& id, const BlockPlan& plan, Date now,
                                    const Calendar& calendar);
    static BlockPlan changeLists(const std::vector<PlannedList>& lists, const BlockPlan& plan, Date now,
                                 const Calendar& calendar);

    // The common last step of every accepted command: the new plan with
    // ended blocks dropped, running hard blocks of the old plan kept (never
    // shorter, never with fewer hosts or apps), and a holding block for
    // each running range of a hard schedule that the new plan no longer
    // honours. Never throws a Refusal.
    static BlockPlan keepHardLocks(const BlockPlan& old, BlockPlan next, Date now, const Calendar& calendar);

    // Adds or widens the holding block of `schedule` so that it blocks at
    // least the schedule's hosts and apps until `window` ends. Also used by
    // the plan store when the time zone changes.
    static std::vector<PlannedBlock> holdSchedule(const PlannedSchedule& schedule, const Window& window,
                                                  std::vector<PlannedBlock> blocks);

    // The end that a kept hard block gets: never earlier than the old end,
    // and a block without end stays without end.
    static std::optional<Date> laterEnd(const std::optional<Date>& oldEnd, const std::optional<Date>& newEnd);

    // Resolves an entry's list references against the app's lists; none
    // when the entry references no list at all (the entry then stays as
    // it is).
    static std::optional<ResolvedLists> resolveLists(const std::vector<Uuid>& listIDs,
                                                     const std::vector<std::string>& listNames,
                                                     const std::vector<PlannedList>& lists);

    // Each distinct text once (canonically equivalent texts are one; the
    // first one seen, from `a` then `b`, stands for them), sorted ascending
    // by the bytes of the composed (NFC) form.
    static std::vector<std::string> sortedUnion(const std::vector<std::string>& a,
                                                const std::vector<std::string>& b = {});

private:
    static PlannedBlock keptHardBlock(const PlannedBlock& old, const PlannedBlock& found);
    static bool honoursRange(const PlannedSchedule* next, const PlannedSchedule& old, const Window& window,
                             Date now, const Calendar& calendar);
    static bool isHoldingBlockOf(const PlannedBlock& block, const PlannedSchedule& schedule,
                                 const Window& window);
    static std::vector<PlannedBlock> runningBlocks(const std::vector<PlannedBlock>& blocks, Date now);
};

}  // namespace kestrand
