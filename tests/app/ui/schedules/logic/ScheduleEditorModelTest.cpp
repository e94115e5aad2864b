/*
 * Edits a draft through the editor model and reads the results back as titles, lists, summaries
 * and a week preview. Signal spies count what the model announces. Save and delete leave the model
 * as signals; a running lock holds back both, and an incomplete draft also stops a save.
 */
#include "app/ui/schedules/logic/ScheduleEditorModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "ScheduleSupport.h"

namespace kestrand::ui {
namespace {

using testing::scheduleWith;

QString text(const Uuid& id) { return QString::fromStdString(id.text()); }

TEST(ScheduleEditorModelTest, EditsFlowIntoTextsAndPreview) {
    ScheduleEditorModel editor(Schedule::newDraft(), true);
    QSignalSpy changed(&editor, &ScheduleEditorModel::changed);
    EXPECT_EQ(editor.saveTitle(), "Save schedule");
    EXPECT_EQ(editor.namePlaceholder(), "Weekdays 09:00\u201317:00");
    EXPECT_FALSE(editor.canSave()) << "no list yet";
    EXPECT_FALSE(editor.canRemoveRange());

    // Days are numbered from 1 for Monday, but days() is indexed from 0, so Saturday is day 6 and
    // entry 5. The draft starts with Monday to Friday, so day 6 goes on and day 1 goes off.
    editor.toggleDay(6);
    editor.toggleDay(1);
    EXPECT_EQ(editor.namePlaceholder(), "Tue, Wed, Thu, Fri, Sat 09:00\u201317:00");
    EXPECT_EQ(editor.days()[0].toMap()["chosen"].toBool(), false);
    EXPECT_EQ(editor.days()[5].toMap()["chosen"].toBool(), true);
    editor.toggleDay(0);  // no such day: nothing changes
    editor.toggleDay(8);
    EXPECT_EQ(changed.count(), 2);

    editor.addTimeRange();
    ASSERT_EQ(editor.ranges().size(), 2);
    EXPECT_TRUE(editor.canRemoveRange());
    // The new range starts where the first ends and lasts an hour. This map is a copy: its titles
    // go stale with the edits below, but its id still finds the range.
    const QVariantMap added = editor.ranges()[1].toMap();
    EXPECT_EQ(added["startTitle"].toString(), "17:00");
    EXPECT_EQ(added["endTitle"].toString(), "18:00");
    editor.setRangeEnd(added["id"].toString(), 1020);
    EXPECT_EQ(editor.ranges()[1].toMap()["caption"].toString(), "Ends the next day") << "17:00-17:00 lasts 24 hours";
    // 23:00 to 00:00 adds one hour to the eight of 09:00 to 17:00, hence the 9h in the summary.
    editor.setRangeStart(added["id"].toString(), 1380);
    editor.setRangeEnd(added["id"].toString(), 1440);  // reduced into the day: 00:00
    EXPECT_EQ(editor.ranges()[1].toMap()["endTitle"].toString(), "00:00");
    EXPECT_EQ(editor.weekSummary(), "Tue, Wed, Thu, Fri, Sat \u00b7 9h a day");

    const QVariantList week = editor.week();
    ASSERT_EQ(week.size(), 7);
    EXPECT_EQ(week[0].toMap()["segments"].toList().size(), 0) << "Monday is not chosen";
    EXPECT_EQ(week[1].toMap()["segments"].toList().size(), 2);

    editor.removeTimeRange(added["id"].toString());
    EXPECT_EQ(editor.ranges().size(), 1);
    EXPECT_FALSE(editor.canRemoveRange());
}

TEST(ScheduleEditorModelTest, ChosenListsFollowTheAppOrder) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    ScheduleEditorModel editor(Schedule::newDraft(), true);
    // This order decides the listing, not the order of the clicks: c is chosen first but comes out
    // last.
    editor.setListOrder({a, b, c});
    editor.setListChosen(text(c), true);
    editor.setListChosen(text(a), true);
    EXPECT_EQ(editor.chosenListIDs(), (QStringList{text(a), text(c)}));
    EXPECT_TRUE(editor.canSave());
    editor.setListChosen(text(a), false);
    editor.setListChosen(text(c), false);
    EXPECT_FALSE(editor.canSave());
}

TEST(ScheduleEditorModelTest, SaveAndDeleteAskTheScreenOnlyWhenAllowed) {
    auto saved = scheduleWith(Weekday::weekdays(), {{540, 1020}});
    ScheduleEditorModel editor(saved, false);
    QSignalSpy saves(&editor, &ScheduleEditorModel::saveRequested);
    QSignalSpy deletes(&editor, &ScheduleEditorModel::deleteRequested);
    EXPECT_EQ(editor.saveTitle(), "Save changes");
    editor.save();
    editor.requestDelete();
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(deletes.count(), 1);
    // The lock ends at 1000 and the clock stands at 900, so both counts must stay at 1.
    editor.setLock(Date{1000}, Date{900});
    editor.save();
    editor.requestDelete();
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(deletes.count(), 1);
    editor.setLock(std::nullopt, Date{1000});
    // Switching off Monday to Friday leaves no days, so with the lock gone it is the empty week
    // that stops the save.
    editor.toggleDay(1);
    editor.toggleDay(2);
    editor.toggleDay(3);
    editor.toggleDay(4);
    editor.toggleDay(5);
    editor.save();
    EXPECT_EQ(saves.count(), 1) << "no days: nothing to save";
}

}  // namespace
}  // namespace kestrand::ui
