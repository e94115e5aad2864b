/*
 * Turns the release request and the current moment into the whole card: status line, explanation,
 * buttons and dots. Without a request the card offers only the start; otherwise the phase computed
 * for now picks one fixed layout. Each button carries the action to send, and question() tells
 * which actions need a confirmation first.
 */
#include "app/ui/settings/logic/ReleaseCardText.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/model/TimeOfDay.h"

namespace kestrand::ui {

namespace {

using Action = HardLockRelease::Action;
using Kind = HardLockRelease::Phase::Kind;
constexpr int days = HardLockRelease::releaseDays;

// Action::cancel withdraws the release request, not the hard locks. The buttons titled "Cancel all
// hard locks" carry start or finish instead.
const ReleaseButton keep{"Keep hard locks", false, Action::cancel};
const ReleaseButton confirmToday{"Confirm today", true, Action::confirm};

}  // namespace

ReleaseCardState ReleaseCardText::state(const std::optional<HardLockRelease>& release, Date now, const Calendar& calendar) {
    if (!release) {
        return {std::nullopt,
                fmt::format("A hard lock runs for more than {0} days. To cancel all hard locks, confirm on {0} days in a "
                            "row. If you miss a day, the {0} days start again.",
                            days),
                {{"Cancel all hard locks", false, Action::start}},
                std::nullopt};
    }
    const HardLockRelease::Phase phase = release->phase(now, calendar);
    // Clamped in 64 bits before narrowing, so an out-of-range count cannot fill dots beyond the
    // row: with 7 days, 9 becomes 7 and -1 becomes 0.
    const int confirmed = static_cast<int>(std::clamp<std::int64_t>(release->confirmedDays, 0, days));
    switch (phase.kind) {
    // The ring marks the day to confirm now. With 2 days confirmed and phase day 3, dots 1 and 2
    // are filled and dot 3 is ringed.
    case Kind::needsConfirmation:
        return {fmt::format("Day {} of {}", phase.day, days),
                fmt::format("Confirm today that you still want to cancel all hard locks. If you miss a day, the {} days "
                            "start again.",
                            days),
                {confirmToday, keep},
                ReleaseDots{confirmed, static_cast<int>(phase.day)}};
    case Kind::confirmed:
        return {fmt::format("Day {} of {} is confirmed", phase.day, days),
                fmt::format("Come back tomorrow to confirm day {}.", phase.day + 1),
                {keep},
                ReleaseDots{confirmed, 0}};
    case Kind::waiting:
        return {fmt::format("You confirmed all {} days", days),
                "You can cancel all hard locks after " + timeText(phase.until, now, calendar) + ".",
                {keep},
                ReleaseDots{confirmed, 0}};
    // Ignores the stored count: no dot is filled and the ring goes back to day 1, whatever was
    // confirmed before.
    case Kind::missed:
        return {"You missed a day",
                fmt::format("The {} days start again. Confirm today to start day 1.", days),
                {confirmToday, keep},
                ReleaseDots{0, 1}};
    case Kind::ready:
        return {fmt::format("You confirmed all {} days", days),
                "You can cancel all hard locks now. Each hard block ends, and each hard schedule turns off.",
                {{"Cancel all hard locks", true, Action::finish}, keep},
                ReleaseDots{confirmed, 0}};
    }
    // A phase kind without a case above gives an empty card with no buttons.
    return {};
}

std::string ReleaseCardText::dotsLabel(int confirmed) { return fmt::format("{} of {} days confirmed", confirmed, days); }

// Confirm and cancel fall through to no question.
std::optional<ConfirmationText> ReleaseCardText::question(HardLockRelease::Action action) {
    if (action == Action::start) {
        return ConfirmationText{
            fmt::format("Start the {} days?", days),
            fmt::format("Confirm here on each of the next {0} days. Today counts as day 1. If you miss a day, the {0} "
                        "days start again. After that, you can cancel all hard locks.",
                        days),
            "Start", "Keep hard locks"};
    }
    if (action == Action::finish) {
        return ConfirmationText{"Cancel all hard locks?", "Each hard block ends, and each hard schedule turns off.",
                                "Cancel hard locks", "Keep hard locks"};
    }
    return std::nullopt;
}

}  // namespace kestrand::ui
