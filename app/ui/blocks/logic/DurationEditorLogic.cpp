/*
 * Converts between a block duration and what the editor shows, holding no state between calls.
 * stateFor() fills the editor, filteredAmountText() trims what is typed, and editedDuration()
 * turns the result back into a duration that endPreview() can word. Both editedDuration() and
 * unitWord() read the amount through readAmount(), but they fall back to different numbers when it
 * gives nothing.
 */
#include "app/ui/blocks/logic/DurationEditorLogic.h"

#include <charconv>

#include "app/ui/blocks/logic/LocalFormat.h"
#include "platform/Text.h"

namespace kestrand {

namespace {

constexpr std::size_t longestAmount = 3;

}  // namespace

DurationEditorLogic::State DurationEditorLogic::stateFor(const BlockDuration& duration) {
    State state;
    if (const auto* timed = duration.timedValue()) {
        state.amountText = std::to_string(timed->amount);
        state.unit = timed->unit;
        state.runsForever = false;
    }
    return state;
}

std::string DurationEditorLogic::filteredAmountText(std::string_view text) {
    std::string kept;
    std::size_t count = 0;
    // Counts code points, not bytes, so a number character of several bytes takes one place and is
    // kept whole: "1a2345" gives "123".
    for (const char32_t c : text::codePoints(text)) {
        if (!text::isNumber(c)) continue;
        if (count == longestAmount) break;
        kept += text::fromCodePoint(c);
        ++count;
    }
    return kept;
}

std::optional<std::int64_t> DurationEditorLogic::readAmount(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a minus sign itself, so without this digit check "--5" would read as -5 and
    // be negated to 5.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An amount too large for 64 bits, or one with trailing text such as "12x", counts as
    // unreadable.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

BlockDuration DurationEditorLogic::editedDuration(const State& state) {
    if (state.runsForever) return BlockDuration::forever();
    std::int64_t amount = readAmount(state.amountText).value_or(1);
    if (amount < 1) amount = 1;
    return BlockDuration::timed(amount, state.unit);
}

std::string DurationEditorLogic::unitWord(std::string_view amountText, DurationUnit unit) {
    // The fallback is 2, not the 1 of editedDuration(), because only exactly 1 gives the singular.
    return unit.label(readAmount(amountText).value_or(2));
}

std::string DurationEditorLogic::endPreview(const BlockDuration& edited, Date now, const Calendar& calendar,
                                            std::string_view locale) {
    const auto seconds = edited.timedSeconds();
    if (!seconds) return "Runs until you stop it.";
    return "Ends " + LocalFormat::dateAndTime(now.adding(*seconds), calendar, locale);
}

}  // namespace kestrand
