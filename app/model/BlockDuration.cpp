/*
 * Gives the length of a timed duration in seconds, the text of a duration and its hash. Each works
 * from the active case of the variant, so a new case needs a branch in the text and in the hash.
 */
#include "app/model/BlockDuration.h"

#include <fmt/format.h>

#include "app/model/TimeOfDay.h"
#include "app/model/ValueHash.h"

namespace kestrand {

std::optional<double> BlockDuration::timedSeconds() const {
    const Timed* t = timedValue();
    if (!t) return std::nullopt;
    // The amount is converted before multiplying, so a huge one loses precision instead of
    // overflowing the integer.
    return static_cast<double>(t->amount) * t->unit.secondsPerUnit();
}

std::string BlockDuration::durationText(Date now, const Calendar& calendar) const {
    switch (kind()) {
        case Kind::timed: {
            // kind() is the variant's index, so the pointer cannot be null in this case.
            const Timed& t = *timedValue();
            return fmt::format("{} {}", t.amount, t.unit.label(t.amount));
        }
        case Kind::until:
            return "Until " + timeText(untilValue()->date, now, calendar);
        case Kind::forever:
            break;
    }
    return "Forever";
}

std::string BlockDuration::durationText() const { return durationText(Date::now(), Calendar::current()); }

}  // namespace kestrand

std::size_t std::hash<kestrand::BlockDuration>::operator()(const kestrand::BlockDuration& duration) const noexcept {
    using kestrand::hashCombined;
    std::size_t h = std::hash<int>{}(static_cast<int>(duration.kind()));
    if (const auto* t = duration.timedValue()) {
        h = hashCombined(h, t->amount);
        h = hashCombined(h, t->unit);
    } else if (const auto* u = duration.untilValue()) {
        h = hashCombined(h, u->date.seconds);
    }
    return h;
}
