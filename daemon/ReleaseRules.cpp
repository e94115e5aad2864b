/*
 * Computes the outcome of a release action as a Change and leaves storing it to the caller. apply
 * picks the handler; each handler tests its preconditions and then returns through refused, which
 * hands the inputs back untouched, or done, which carries the new plan and request. A request
 * opens with one confirmed day, grows by confirmations, and ends by finish, cancel or a missed day
 * with no long hard lock left.
 */
#include "daemon/ReleaseRules.h"

#include <algorithm>

namespace kestrand {

namespace {

// 7 × 86,400 seconds. Calendar days can differ from this by an hour across a clock change, so it
// serves only as the fallback.
constexpr double weekInSeconds = 604800.0;

ReleaseRules::Change refused(const BlockPlan& plan, const std::optional<HardLockRelease>& release,
                             const std::string& why) {
    return {plan, release, why, false};
}

// An empty release here closes the request.
ReleaseRules::Change done(BlockPlan plan, std::optional<HardLockRelease> release) {
    return {std::move(plan), std::move(release), std::nullopt, true};
}

}  // namespace

Date ReleaseRules::sevenDaysAfter(Date from, const Calendar& calendar) {
    return calendar.addingDays(HardLockRelease::releaseDays, from).value_or(from.adding(weekInSeconds));
}

// Asks about the moment seven days ahead, so a hard lock that ends sooner does not justify a
// request.
bool ReleaseRules::lastsPastLimit(const BlockPlan& plan, Date now, const Calendar& calendar) {
    return plan.holdsHardLock(sevenDaysAfter(now, calendar), now);
}

ReleaseRules::Change ReleaseRules::apply(HardLockRelease::Action action, const BlockPlan& plan,
                                         const std::optional<HardLockRelease>& release, Date now,
                                         const Calendar& calendar) {
    using Action = HardLockRelease::Action;
    switch (action) {
        case Action::start:
            return start(plan, release, now, calendar);
        case Action::confirm:
            return confirm(plan, release, now, calendar);
        case Action::cancel:
            // Succeeds even when no request is open, and leaves the plan's locks as they are.
            return done(plan, std::nullopt);
        case Action::finish:
            return finish(plan, release, now, calendar);
        case Action::debugNextDay:
        case Action::debugSkipToEnd:
        case Action::debugClearAll:
            break;
    }
    return refused(plan, release, noDebugActions);
}

ReleaseRules::Change ReleaseRules::start(const BlockPlan& plan, const std::optional<HardLockRelease>& release,
                                         Date now, const Calendar& calendar) {
    // Tested first, so that a second start cannot replace the open request and its confirmed days.
    if (release) return refused(plan, release, requestOpen);
    if (!lastsPastLimit(plan, now, calendar)) return refused(plan, release, noLongHardLock);
    // The day of the start counts as the first confirmed day.
    return done(plan, HardLockRelease{now, 1});
}

ReleaseRules::Change ReleaseRules::confirm(const BlockPlan& plan, const std::optional<HardLockRelease>& release,
                                           Date now, const Calendar& calendar) {
    if (!release) return refused(plan, release, noRequest);
    using Kind = HardLockRelease::Phase::Kind;
    switch (release->phase(now, calendar).kind) {
        case Kind::needsConfirmation: {
            HardLockRelease confirmed = *release;
            confirmed.confirmedDays += 1;
            return done(plan, confirmed);
        }
        case Kind::missed:
            // A missed day loses the earlier confirmations: a request with 4 confirmed days starts
            // over from now with 1, and this counts as success.
            if (lastsPastLimit(plan, now, calendar)) return done(plan, HardLockRelease{now, 1});
            // Nothing is left to release: the request ends, and the plan
            // store looks at the plan again, but the action still failed.
            return {plan, std::nullopt, noLongHardLock, true};
        case Kind::confirmed:
        case Kind::waiting:
        case Kind::ready:
            break;
    }
    return refused(plan, release, noConfirmationToday);
}

ReleaseRules::Change ReleaseRules::finish(const BlockPlan& plan, const std::optional<HardLockRelease>& release,
                                          Date now, const Calendar& calendar) {
    // The test for a request must come first, because phase is called through it.
    if (!release || release->phase(now, calendar).kind != HardLockRelease::Phase::Kind::ready) {
        return refused(plan, release, notOver);
    }
    BlockPlan released = plan;
    // Hard blocks are deleted, while hard schedules are kept and only switched off. Blocks and
    // schedules that are not hard stay unchanged.
    std::erase_if(released.blocks, [](const PlannedBlock& block) { return block.hard; });
    for (auto& schedule : released.schedules) {
        if (schedule.hard) schedule.isOn = false;
    }
    return done(std::move(released), std::nullopt);
}

}  // namespace kestrand
