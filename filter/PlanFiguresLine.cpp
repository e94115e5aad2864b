/*
 * Decides when figures go out: offer() returns them at once or parks them in held_, and due() or
 * flush() releases them later, both through write(), which starts the next window.
 */
#include "filter/PlanFiguresLine.h"

namespace kestrand {

std::optional<PlanFigures> PlanFiguresLine::offer(PlanFigures figures, MonotonicTime now) {
    if (written_ == figures) {
        // Back to what the last line says: nothing new to tell.
        held_.reset();
        return std::nullopt;
    }
    // With a 5000 ms window and a line at 0, figures offered at 4999 are held, at 5000 written.
    if (!written_ || now - writtenAt_ >= window_) return write(figures, now);
    held_ = figures;
    return std::nullopt;
}

std::optional<MonotonicTime> PlanFiguresLine::dueAt() const {
    if (!held_) return std::nullopt;
    // Counted from the last line, not the latest offer, so a stream of changes cannot put it off.
    return writtenAt_ + window_;
}

std::optional<PlanFigures> PlanFiguresLine::due(MonotonicTime now) {
    if (!held_ || now - writtenAt_ < window_) return std::nullopt;
    return flush(now);
}

std::optional<PlanFigures> PlanFiguresLine::flush(MonotonicTime now) {
    if (!held_) return std::nullopt;
    const PlanFigures figures = *held_;
    return write(figures, now);
}

std::optional<PlanFigures> PlanFiguresLine::write(PlanFigures figures, MonotonicTime now) {
    written_ = figures;
    writtenAt_ = now;
    held_.reset();
    return figures;
}

}  // namespace kestrand
