#pragma once
// When the filter writes its line on the figures of the plan in force
// ("The filter keeps N blocks, N schedules, N hosts now."). A push comes
// after every command any account makes, so a line per push would let one
// account flood the journal (past its rate limit, so that root's lines are
// lost). The line is written only when its figures differ from the last
// line's, and at most once a window: figures that change within the
// window are held, and the latest of them is written when the window
// ends, unless they are back to the last line's by then. A changed plan so
// shows within one window, and its last figures always show.
// Pure: the caller passes the time and writes the line; not thread-safe.

#include <chrono>
#include <cstddef>
#include <optional>

#include "filter/ClockReading.h"

namespace kestrand {

struct PlanFigures {
    std::size_t blocks = 0;
    std::size_t schedules = 0;
    std::size_t hosts = 0;
    friend bool operator==(const PlanFigures&, const PlanFigures&) = default;
};

class PlanFiguresLine {
public:
    static constexpr std::chrono::milliseconds defaultWindow{5000};

    explicit PlanFiguresLine(std::chrono::milliseconds window = defaultWindow) : window_(window) {}

    // The figures of a plan that came into force at `now`: those to write
    // now, if any; else they may be held for the end of the window.
    std::optional<PlanFigures> offer(PlanFigures figures, MonotonicTime now);
    // When held figures are due; none when nothing is held.
    std::optional<MonotonicTime> dueAt() const;
    // The held figures to write at `now`, once due.
    std::optional<PlanFigures> due(MonotonicTime now);
    // The held figures to write at once (the filter stops).
    std::optional<PlanFigures> flush(MonotonicTime now);

private:
    std::optional<PlanFigures> write(PlanFigures figures, MonotonicTime now);

    std::chrono::milliseconds window_;
    std::optional<PlanFigures> written_;
    MonotonicTime writtenAt_{};
    std::optional<PlanFigures> held_;
};

}  // namespace kestrand
