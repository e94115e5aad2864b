/*
 * Checks the rules that translate between a BlockDuration and what the duration editor shows.
 * stateFor fills the fields from a duration, filteredAmountText limits what may be typed, and
 * editedDuration turns the fields back into a duration. unitWord and endPreview supply the text
 * around them. The filter and the conversion are tested apart, so editedDuration must cope with
 * text that the filter would have changed.
 */
#include "app/ui/blocks/logic/DurationEditorLogic.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

using State = DurationEditorLogic::State;

TEST(DurationEditorLogicTest, StateWhenOpened) {
    EXPECT_EQ(DurationEditorLogic::stateFor(BlockDuration::timed(2, DurationUnit::hours)),
              (State{"2", DurationUnit::hours, false}));
    EXPECT_EQ(DurationEditorLogic::stateFor(BlockDuration::timed(45, DurationUnit::minutes)),
              (State{"45", DurationUnit::minutes, false}));
    // Neither a forever nor an until duration has an amount to show. Both open as forever, with 2
    // hours waiting in the fields for a switch to timed.
    EXPECT_EQ(DurationEditorLogic::stateFor(BlockDuration::forever()), (State{"2", DurationUnit::hours, true}));
    EXPECT_EQ(DurationEditorLogic::stateFor(BlockDuration::until(Date{5})), (State{"2", DurationUnit::hours, true}));
}

TEST(DurationEditorLogicTest, AmountBoxKeepsThreeNumberCharacters) {
    struct Case {
        const char* typed;
        const char* kept;
    };
    // Unwanted characters are removed before the cut to three: "1,500" becomes "1500" and then
    // "150". Cutting first would leave "1,5" and so "15".
    const Case cases[] = {
        {"12a", "12"},      {"1234", "123"}, {"1,500", "150"}, {"", ""},
        {"-5", "5"},        {" 7 ", "7"},    {"\u00bd", "\u00bd"},  // a vulgar fraction is a number
        {"\u0663\u0664", "\u0663\u0664"},                          // Arabic-Indic digits too
    };
    for (const auto& c : cases) EXPECT_EQ(DurationEditorLogic::filteredAmountText(c.typed), c.kept) << c.typed;
}

TEST(DurationEditorLogicTest, EditedDuration) {
    struct Case {
        const char* amount;
        DurationUnit unit;
        bool forever;
        BlockDuration edited;
    };
    // An amount that is empty, unreadable or below 1 becomes 1, so a timed block never gets a zero
    // or negative length here. A single leading plus is accepted, while "--5" doesn't parse and
    // falls back to 1. A one-half sign passes the filter above, yet it isn't a whole number and
    // also ends as 1. With forever set, the amount is ignored.
    const Case cases[] = {
        {"2", DurationUnit::hours, false, BlockDuration::timed(2, DurationUnit::hours)},
        {"999", DurationUnit::days, false, BlockDuration::timed(999, DurationUnit::days)},
        {"", DurationUnit::minutes, false, BlockDuration::timed(1, DurationUnit::minutes)},
        {"0", DurationUnit::hours, false, BlockDuration::timed(1, DurationUnit::hours)},
        {"00", DurationUnit::hours, false, BlockDuration::timed(1, DurationUnit::hours)},
        {"-4", DurationUnit::hours, false, BlockDuration::timed(1, DurationUnit::hours)},
        {"+7", DurationUnit::days, false, BlockDuration::timed(7, DurationUnit::days)},
        {"\u00bd", DurationUnit::hours, false, BlockDuration::timed(1, DurationUnit::hours)},
        {"--5", DurationUnit::hours, false, BlockDuration::timed(1, DurationUnit::hours)},
        {"5", DurationUnit::hours, true, BlockDuration::forever()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DurationEditorLogic::editedDuration({c.amount, c.unit, c.forever}), c.edited) << c.amount;
    }
}

TEST(DurationEditorLogicTest, UnitWordStaysPluralUnlessExactlyOne) {
    EXPECT_EQ(DurationEditorLogic::unitWord("1", DurationUnit::hours), "hour");
    // The number decides, not the spelling, so "01" is singular. Empty text stays plural although
    // editedDuration reads it as 1.
    EXPECT_EQ(DurationEditorLogic::unitWord("01", DurationUnit::days), "day");
    EXPECT_EQ(DurationEditorLogic::unitWord("", DurationUnit::hours), "hours");
    EXPECT_EQ(DurationEditorLogic::unitWord("0", DurationUnit::minutes), "minutes");
    EXPECT_EQ(DurationEditorLogic::unitWord("\u00bd", DurationUnit::days), "days");
    EXPECT_EQ(DurationEditorLogic::unitWord("12", DurationUnit::minutes), "minutes");
}

TEST(DurationEditorLogicTest, EndPreview) {
    const Calendar berlin = Calendar::inZone("Europe/Berlin");
    // Time, zone and locale are all passed in, so the results don't depend on the machine. Two
    // hours after 14:05 gives 16:05, and three days later is 19 December at the same wall time.
    const Date now = *berlin.date(2026, 12, 16, 14, 5);
    EXPECT_EQ(DurationEditorLogic::endPreview(BlockDuration::timed(2, DurationUnit::hours), now, berlin, "en_GB"),
              "Ends 16 Dec 2026, 16:05");
    // The US format puts a narrow no-break space (U+202F) before PM; an ordinary space here would
    // not compare equal.
    EXPECT_EQ(DurationEditorLogic::endPreview(BlockDuration::timed(3, DurationUnit::days), now, berlin, "en_US"),
              "Ends Dec 19, 2026, 2:05\u202fPM");
    EXPECT_EQ(DurationEditorLogic::endPreview(BlockDuration::forever(), now, berlin, "en_GB"),
              "Runs until you stop it.");
}

}  // namespace
}  // namespace kestrand
