/*
 * Drives DurationEditorModel the way the editor's controls would and watches its edited signal.
 * open loads a duration map into the fields; after that, each accepted change emits the whole
 * resulting duration, with no separate confirm step. The unit list has its own open state and a
 * keyboard place, which moves without editing until it is picked. Spies are created after open, so
 * the counts cover user changes only.
 */
#include "app/ui/blocks/logic/DurationEditorModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/ui/common/logic/QtValues.h"

namespace kestrand {
namespace {

// Decodes the newest emission back into a BlockDuration. At least one emission must have been
// recorded, because last() on an empty list is invalid.
BlockDuration last(const QSignalSpy& spy) { return qtvalues::duration(spy.last().at(0).toMap()); }

TEST(DurationEditorModelTest, OpensOnTheFormsDefault) {
    DurationEditorModel editor;
    // The locale is fixed, but the clock isn't, so the preview is checked by its first word and
    // not by a date.
    editor.setLocale("en_GB");
    editor.open(qtvalues::durationMap(BlockDuration::timed(2, DurationUnit::hours)));
    EXPECT_FALSE(editor.runsForever());
    EXPECT_EQ(editor.amountText(), "2");
    EXPECT_EQ(editor.unit(), "hours");
    EXPECT_TRUE(editor.endPreview().startsWith("Ends "));
}

TEST(DurationEditorModelTest, TypingWritesEveryChange) {
    DurationEditorModel editor;
    editor.open(qtvalues::durationMap(BlockDuration::timed(2, DurationUnit::hours)));
    QSignalSpy edited(&editor, &DurationEditorModel::edited);

    // The field shows the filtered text and the signal carries the same value: "12a" is kept as
    // "12" and sent as 12 hours.
    editor.setAmountText("12a");
    EXPECT_EQ(editor.amountText(), "12");
    EXPECT_EQ(last(edited), BlockDuration::timed(12, DurationUnit::hours));

    editor.setAmountText("1");
    EXPECT_EQ(editor.unitWord(), "hour");
    EXPECT_EQ(editor.unitWordFor("days"), "day");
    EXPECT_EQ(editor.unitWords(), QStringList({"minute", "hour", "day"}));

    // Clearing the field still sends a usable duration, 1 hour, while the words turn plural
    // because the text is no longer exactly one. It is the third emission, after 12 and 1.
    editor.setAmountText("");
    EXPECT_EQ(last(edited), BlockDuration::timed(1, DurationUnit::hours));
    EXPECT_EQ(editor.unitWord(), "hours");
    EXPECT_EQ(editor.unitWords(), QStringList({"minutes", "hours", "days"}));
    EXPECT_EQ(edited.count(), 3);
}

TEST(DurationEditorModelTest, ForeverAndBackKeepsAmountAndUnit) {
    DurationEditorModel editor;
    editor.open(qtvalues::durationMap(BlockDuration::timed(45, DurationUnit::minutes)));
    QSignalSpy edited(&editor, &DurationEditorModel::edited);
    editor.toggleUnitList();
    EXPECT_TRUE(editor.isPickingUnit());
    // Choosing forever also closes an open unit list. The typed 45 and minutes stay in the model,
    // which lets chooseTimed bring them back below.
    editor.chooseForever();
    EXPECT_FALSE(editor.isPickingUnit());
    EXPECT_EQ(last(edited), BlockDuration::forever());
    EXPECT_EQ(editor.endPreview(), "Runs until you stop it.");
    editor.chooseTimed();
    EXPECT_EQ(last(edited), BlockDuration::timed(45, DurationUnit::minutes));
}

TEST(DurationEditorModelTest, ChoosingAUnitClosesTheList) {
    DurationEditorModel editor;
    editor.open(qtvalues::durationMap(BlockDuration::forever()));
    EXPECT_TRUE(editor.runsForever());
    // A forever duration carries no amount, so switching to timed uncovers the defaults, 2 and
    // hours.
    editor.chooseTimed();
    EXPECT_EQ(editor.amountText(), "2");
    editor.toggleUnitList();
    QSignalSpy edited(&editor, &DurationEditorModel::edited);
    editor.chooseUnit("days");
    EXPECT_FALSE(editor.isPickingUnit());
    EXPECT_EQ(last(edited), BlockDuration::timed(2, DurationUnit::days));
    editor.chooseUnit("weeks");  // not a unit: nothing happens
    EXPECT_EQ(edited.count(), 1);
}

// The keyboard's place in the unit list opens on the chosen unit, stops at
// the ends, and is picked as a click on its row would be; with the list
// closed the keys do nothing.
TEST(DurationEditorModelTest, ThePlaceInTheUnitListMovesAndIsPicked) {
    DurationEditorModel editor;
    editor.open(qtvalues::durationMap(BlockDuration::timed(5, DurationUnit::minutes)));
    QSignalSpy edited(&editor, &DurationEditorModel::edited);
    // The list is still closed: the move is ignored, and the pick neither chooses nor emits.
    editor.movePlace(1);
    editor.pickPlace();
    EXPECT_EQ(editor.placeUnit(), "minutes");
    EXPECT_EQ(edited.count(), 0);

    editor.toggleUnitList();
    EXPECT_EQ(editor.placeUnit(), "minutes");
    // Minutes is the first row, so moving up stays there instead of wrapping to days.
    editor.movePlace(-1);
    EXPECT_EQ(editor.placeUnit(), "minutes");
    // Three steps on a list of three: hours, days, then held at days. Moving alone emits nothing;
    // the pick below is the single edit.
    editor.movePlace(1);
    editor.movePlace(1);
    editor.movePlace(1);
    EXPECT_EQ(editor.placeUnit(), "days");
    EXPECT_EQ(edited.count(), 0);
    editor.pickPlace();
    EXPECT_FALSE(editor.isPickingUnit());
    EXPECT_EQ(last(edited), BlockDuration::timed(5, DurationUnit::days));

    // Opened again, the place starts on the new choice; a row the
    // keyboard reaches by Tab becomes the place.
    editor.toggleUnitList();
    EXPECT_EQ(editor.placeUnit(), "days");
    editor.setPlace("hours");
    // An unknown unit leaves the place where it was, on hours.
    editor.setPlace("weeks");
    EXPECT_EQ(editor.placeUnit(), "hours");
    editor.pickPlace();
    EXPECT_EQ(last(edited), BlockDuration::timed(5, DurationUnit::hours));
}

}  // namespace
}  // namespace kestrand
