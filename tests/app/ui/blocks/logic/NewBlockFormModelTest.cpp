/*
 * Checks the form model behind starting a new block: which lists are ticked, the lock, the
 * duration and whether a start is allowed. toggle changes the ticks by list id, and setLists can
 * replace the lists at any time, so ticks are always judged against the current lists.
 * requestStart emits startWanted when a start is allowed and otherwise returns false without a
 * signal. startsOnReturn is stricter than canStart, as it also depends on what else is open.
 */
#include "app/ui/blocks/logic/NewBlockFormModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/ui/common/logic/QtValues.h"

namespace kestrand {
namespace {

// The id is random for each call, so tests must keep the returned list to refer to it again.
SiteList list(const char* name) {
    SiteList l;
    l.id = Uuid::random();
    l.name = name;
    return l;
}

QString id(const SiteList& l) { return qtvalues::idText(l.id); }

TEST(NewBlockFormModelTest, OpensEmptyWithTwoHoursSoft) {
    NewBlockFormModel form;
    // A list is on offer but not ticked, which shows that offering lists isn't enough to start.
    form.setLists({list("Social networks")});
    EXPECT_FALSE(form.canStart());
    EXPECT_FALSE(form.startsOnReturn());
    EXPECT_EQ(form.summaryText(), "Choose at least one list");
    EXPECT_EQ(form.lock(), "soft");
    EXPECT_EQ(qtvalues::duration(form.duration()), BlockDuration::timed(2, DurationUnit::hours));
    QSignalSpy starts(&form, &NewBlockFormModel::startWanted);
    EXPECT_FALSE(form.requestStart());
    EXPECT_EQ(starts.count(), 0);
}

TEST(NewBlockFormModelTest, StartsWithTheListsInTheirOrder) {
    const auto a = list("A");
    const auto b = list("B");
    NewBlockFormModel form;
    form.setLists({a, b});
    // Ticked as B then A on purpose: the signal and the summary must both come out as A then B,
    // the order given to setLists.
    form.toggle(id(b));
    form.toggle(id(a));
    form.setLock("hard");
    QSignalSpy starts(&form, &NewBlockFormModel::startWanted);
    ASSERT_TRUE(form.requestStart());
    // Fatal on purpose, since at(0) below needs a recorded emission.
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(starts.at(0).at(0).toStringList(), (QStringList{id(a), id(b)}));
    EXPECT_EQ(starts.at(0).at(1).toString(), "hard");
    EXPECT_EQ(form.summaryText(), "A, B \u00b7 2 hours \u00b7 Hard lock");
}

TEST(NewBlockFormModelTest, DeletedOnlyChoiceDisablesTheStart) {
    const auto a = list("A");
    const auto b = list("B");
    NewBlockFormModel form;
    form.setLists({a, b});
    form.toggle(id(a));
    EXPECT_TRUE(form.canStart());
    // The tick for A has no list behind it any more. It must not count, or a start would be sent
    // with a list that no longer exists.
    form.setLists({b});  // list A was deleted meanwhile
    EXPECT_FALSE(form.canStart());
    EXPECT_FALSE(form.startsOnReturn());
    QSignalSpy starts(&form, &NewBlockFormModel::startWanted);
    EXPECT_FALSE(form.requestStart());
    EXPECT_EQ(starts.count(), 0);
}

TEST(NewBlockFormModelTest, ReturnStartsOnlyWithoutDialogAndClosedEditor) {
    const auto a = list("A");
    NewBlockFormModel form;
    form.setLists({a});
    form.toggle(id(a));
    EXPECT_TRUE(form.startsOnReturn());
    form.setEditingDuration(true);
    EXPECT_FALSE(form.startsOnReturn());
    // The editor is closed again first, so the dialog alone explains the refusal below.
    form.setEditingDuration(false);
    form.setShowingDialog(true);
    EXPECT_FALSE(form.startsOnReturn());
}

TEST(NewBlockFormModelTest, ToggleTwiceUnticks) {
    const auto a = list("A");
    NewBlockFormModel form;
    form.setLists({a});
    QSignalSpy changed(&form, &NewBlockFormModel::changed);
    form.toggle(id(a));
    EXPECT_TRUE(form.isChosen(id(a)));
    form.toggle(id(a));
    EXPECT_FALSE(form.isChosen(id(a)));
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace kestrand
