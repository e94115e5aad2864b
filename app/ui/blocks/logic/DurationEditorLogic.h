#pragma once
// The duration editor's reading of what the user types: the amount box
// keeps at most three number characters, an amount that does not read as
// an integer (or is below 1) becomes 1, and the unit word stays plural
// while the box is empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/BlockDuration.h"
#include "app/model/DurationUnit.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand {

class DurationEditorLogic {
public:
    DurationEditorLogic() = delete;

    struct State {
        std::string amountText = "2";
        DurationUnit unit = DurationUnit::hours;
        bool runsForever = true;
        friend bool operator==(const State&, const State&) = default;
    };

    // The editor's state when it opens on `duration`: a timed one shows its
    // amount and unit; any other shows Forever over "2" hours.
    static State stateFor(const BlockDuration& duration);

    // Only the number characters of `text`, then only the first three.
    static std::string filteredAmountText(std::string_view text);
    // An optional "+" or "-" followed by the digits 0-9, nothing else.
    static std::optional<std::int64_t> readAmount(std::string_view text);

    // What the editor writes into the form.
    static BlockDuration editedDuration(const State& state);
    // "hours", or "hour" for exactly 1; an unreadable amount counts as 2.
    static std::string unitWord(std::string_view amountText, DurationUnit unit);

    // "Runs until you stop it." or "Ends " and the end from now.
    static std::string endPreview(const BlockDuration& edited, Date now, const Calendar& calendar,
                                  std::string_view locale);
};

}  // namespace kestrand
