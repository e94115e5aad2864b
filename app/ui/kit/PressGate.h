#pragma once
// When a committing control takes a press. A control that has just shown
// (appeared, became visible or enabled, moved under the pointer) stays
// inert for `openDelay`: a press that began before it had shown that long
// was meant for what stood there before, or is the second half of the
// double click or key taps that opened it. And a burst of presses counts
// once: a press that comes within the double-click interval of the
// previous press (acted on or not) does not act again, so a triple click
// or three quick taps are one press however they fall. The pointer's
// bursts are a control's own; a key's are the key's (the tracker keeps a
// gate per key), so the taps that opened a question never answer it.
// Pure logic: times are milliseconds on one monotonic clock, passed in
// (the presses' own timestamps where the platform's follow real time).

#include <cstdint>

namespace kestrand::ui {

class PressGate {
public:
    // Long enough for a second quick key tap (they come 40-150 ms apart) and
    // for the second half of a double click at the usual desktop interval
    // (400 ms; where the platform's is longer the gate takes that); short
    // enough that nobody reaching for a control that just showed finds it
    // dead, as a person reads a question before answering it.
    static constexpr std::int64_t openDelay = 400;

    // The control showed (again) at `now`: it opens `delay` later.
    void shown(std::int64_t now, std::int64_t delay = openDelay);
    // Whether a press that began at `began` came after the gate opened.
    bool isOpenAt(std::int64_t began) const;
    // A press at `began`: whether it acts. It does not when the gate was
    // closed then or a press came less than `burst` (the double-click
    // interval) before it; every press, taken or not, extends the burst.
    bool takePress(std::int64_t began, std::int64_t burst);
    // Whether a press at `at` would fall in the burst of the previous one.
    bool isInBurstAt(std::int64_t at, std::int64_t burst) const {
        return hasPress_ && at >= lastPress_ && at - lastPress_ < burst;
    }

private:
    bool hasShown_ = false;
    std::int64_t opensAt_ = 0;
    bool hasPress_ = false;
    std::int64_t lastPress_ = 0;
};

}  // namespace kestrand::ui
