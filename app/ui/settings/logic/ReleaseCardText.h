#pragma once
// The hard-lock release card: status line, explanation, buttons and the
// seven day dots for the release request at a moment, and the questions
// the Settings screen asks before it starts or finishes a release.

#include <optional>
#include <string>
#include <vector>

#include "app/ui/common/logic/ConfirmationText.h"
#include "plan/HardLockRelease.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand::ui {

struct ReleaseButton {
    std::string title;
    bool filled = false;  // else outlined
    HardLockRelease::Action action = HardLockRelease::Action::cancel;
    friend bool operator==(const ReleaseButton&, const ReleaseButton&) = default;
};

struct ReleaseDots {
    int confirmed = 0;  // dots 1...confirmed are filled
    int ringed = 0;     // the dot with a ring, 0 for none
    friend bool operator==(const ReleaseDots&, const ReleaseDots&) = default;
};

struct ReleaseCardState {
    std::optional<std::string> statusLine;
    std::string explanation;
    std::vector<ReleaseButton> buttons;
    std::optional<ReleaseDots> dots;  // none without a request
    friend bool operator==(const ReleaseCardState&, const ReleaseCardState&) = default;
};

struct ReleaseCardText {
    static ReleaseCardState state(const std::optional<HardLockRelease>& release, Date now, const Calendar& calendar);
    // "3 of 7 days confirmed".
    static std::string dotsLabel(int confirmed);
    // The start and finish questions; none for the actions sent at once.
    static std::optional<ConfirmationText> question(HardLockRelease::Action action);
};

}  // namespace kestrand::ui
