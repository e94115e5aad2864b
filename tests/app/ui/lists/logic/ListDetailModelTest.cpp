/*
 * Drives the detail model the way its screen would: a test gives it a list id and the lists, calls
 * what a user's act would call, and reads the outcome from properties and signals. An edit leaves
 * as one signal that carries the whole changed list, and the model shows that edit at once without
 * being handed the lists again. The lock is not stored with the list but asked through a callback,
 * so tests switch it by changing a captured variable or the clock. Spies are mostly created after
 * the set-up, so that its signals are not counted.
 */
#include "app/ui/lists/logic/ListDetailModel.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "ListsFixtures.h"

namespace kestrand {
namespace {

using fixture::app;
using fixture::builtInList;
using fixture::ownList;

// The spy must hold at least one signal, since last() on an empty spy is undefined; tests that
// cannot be sure of one assert the count first.
SiteList lastEdit(const QSignalSpy& spy) { return spy.last().at(0).value<SiteList>(); }

TEST(ListDetailModelTest, RenameWritesTrimmedNameAndInitials) {
    auto own = ownList("");
    ListDetailModel detail;
    detail.setListID(qtvalues::idText(own.id));
    detail.setLists({own});
    QSignalSpy edits(&detail, &ListDetailModel::listEdited);

    detail.shown();  // an own list without a name starts its rename
    EXPECT_TRUE(detail.isNamingList());
    EXPECT_FALSE(detail.wantsNameFocus());
    // The wish for focus comes after the naming has begun, not within shown(). qWaitFor runs the
    // event loop until it arrives, for one second at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return detail.wantsNameFocus(); }, 1000));

    detail.setDraftName("  deep work ");
    detail.commitName();
    detail.commitName();  // focus loss after Return: nothing more
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(lastEdit(edits).name, "deep work");
    EXPECT_EQ(lastEdit(edits).mark, SiteList::Mark::initials("DW"));
    EXPECT_FALSE(detail.isNamingList());
}

TEST(ListDetailModelTest, CancelledRenameKeepsTheOldName) {
    auto own = ownList("Reading");
    ListDetailModel detail;
    detail.setListID(qtvalues::idText(own.id));
    detail.setLists({own});
    QSignalSpy edits(&detail, &ListDetailModel::listEdited);
    detail.startNaming();
    detail.setDraftName("Typed");
    // Cancelling also puts the draft back to the stored name, so the late commit below has nothing
    // of "Typed" left to write.
    detail.cancelNaming();
    EXPECT_FALSE(detail.isNamingList());
    EXPECT_EQ(detail.draftName(), "Reading");
    detail.commitName();  // the field losing the focus afterwards
    EXPECT_EQ(edits.count(), 0);
}

TEST(ListDetailModelTest, RenameGoesToTheListItWasOpenedFor) {
    auto a = ownList("A");
    auto b = ownList("B");
    ListDetailModel detail;
    detail.setListID(qtvalues::idText(a.id));
    detail.setLists({a, b});
    detail.startNaming();
    detail.setDraftName("Typed for A");
    // Meanwhile the lists change order: B now stands where A stood.
    detail.setLists({b, a});
    QSignalSpy edits(&detail, &ListDetailModel::listEdited);
    // The draft has outlived the new order, and the edit finds its list by id. Matching by
    // position would write the name to B.
    detail.commitName();
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(lastEdit(edits).id, a.id);
    EXPECT_EQ(lastEdit(edits).name, "Typed for A");
}

TEST(ListDetailModelTest, LockedListTakesNoRenameAndNoEntryAction) {
    auto own = ownList("A", {"a.com"});
    std::optional<std::string> lock;
    ListDetailModel detail;
    detail.setListID(qtvalues::idText(own.id));
    // The query captures lock by reference, so the assignment further down changes the answer
    // without any call to the model. The commit can notice it only by asking again.
    detail.setLockQuery([&](const Uuid&) { return lock; });
    detail.setLists({own});
    detail.startNaming();
    detail.setDraftName("New");
    lock = "Evening quiet";  // a block starts while the name is typed
    QSignalSpy edits(&detail, &ListDetailModel::listEdited);
    detail.commitName();
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(detail.headerAction(), "lockNote");
    EXPECT_EQ(detail.lockNote(), "Locked by \u201cEvening quiet\u201d");
    EXPECT_FALSE(detail.canRename());
    detail.startNaming();
    EXPECT_FALSE(detail.isNamingList());
    detail.toggleOrRemoveSite("a.com");
    EXPECT_EQ(edits.count(), 0);
    // The entry stays on show while locked; an empty title is how its row says that no action is
    // offered.
    EXPECT_EQ(detail.visibleSites().at(0).toMap().value("actionTitle").toString(), "");
}

TEST(ListDetailModelTest, ClockRedrawsOnlyWhenTheLockMoves) {
    auto own = ownList("A", {"a.com"});
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const QDateTime end = start.addSecs(90);
    ListDetailModel detail;
    detail.setListID(qtvalues::idText(own.id));
    detail.setLists({own});
    detail.setLockQuery([&](const Uuid&) -> std::optional<std::string> {
        // The query reads the model's own time, so setNow must store the new time before it asks.
        // The comparison is strict: at exactly 90 seconds the lock is over.
        if (detail.now() < end) return std::string("Morning focus");
        return std::nullopt;
    });
    detail.setNow(start);
    ASSERT_TRUE(detail.isLocked());
    // Created once the lock holds, so the signals from setting up are left out of the count.
    QSignalSpy changed(&detail, &ListDetailModel::changed);
    detail.setNow(start.addSecs(1));
    detail.setNow(start.addSecs(89));
    EXPECT_EQ(changed.count(), 0) << "a tick that moves no lock redraws nothing";
    // From second 89 to second 90 the answer changes from locked to free, which gives the one
    // signal. The tick after it changes nothing, and the count stays at one.
    detail.setNow(end);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(detail.isLocked());
    EXPECT_EQ(detail.headerAction(), "addButton");
    detail.setNow(end.addSecs(1));
    EXPECT_EQ(changed.count(), 1);
}

TEST(ListDetailModelTest, SearchAndEntryActions) {
    auto builtIn = builtInList("Social networks", {"news.com", "mail.com"}, {app("chess.desktop", "Chess")});
    ListDetailModel detail;
    detail.setListID(qtvalues::idText(builtIn.id));
    detail.setLists({builtIn});
    // One search filters both kinds of entry: it leaves news.com and hides mail.com as well as the
    // Chess app.
    detail.setSearch(" NEWS ");
    ASSERT_EQ(detail.visibleSites().size(), 1);
    EXPECT_TRUE(detail.visibleApps().isEmpty());
    QSignalSpy edits(&detail, &ListDetailModel::listEdited);
    detail.toggleOrRemoveSite("news.com");
    EXPECT_EQ(lastEdit(edits).disabledSites, std::set<std::string>{"news.com"});
    // No new lists were handed in, so this row shows the model's own edit. The search still
    // applies, which keeps news.com at index 0.
    const auto row = detail.visibleSites().at(0).toMap();
    EXPECT_FALSE(row.value("isEnabled").toBool());
    EXPECT_EQ(row.value("actionTitle").toString(), "Enable");
    detail.clearSearch();
    EXPECT_EQ(detail.visibleSites().size(), 2);
    EXPECT_EQ(detail.visibleApps().size(), 1);
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

// The app state hands its lists over as its own value type; the detail
// reads them and hands a changed list back in the same type.
TEST(ListDetailModelTest, TakesAndGivesTheStatesListValues) {
    auto own = fixture::ownList("Games", {"a.com", "b.com"}, {fixture::app("chess.desktop", "Chess")});
    own.disabledSites = {"b.com"};
    ListDetailModel detail;
    detail.setListID(qtvalues::idText(own.id));
    // The list on show is the second one, so it has to be found by its id.
    detail.setListValues({qtvalues::listValue(fixture::builtInList("Social networks")), qtvalues::listValue(own)});
    EXPECT_EQ(detail.madeByLine(), "Made by you \u00b7 1 website \u00b7 1 app");
    QSignalSpy values(&detail, &ListDetailModel::listValueEdited);
    detail.toggleOrRemoveApp("chess.desktop");
    ASSERT_EQ(values.count(), 1);
    // Turned back into a plain list to check the way there and back: id and disabled sites are
    // unchanged, and only the app is gone, since an own list removes where a built-in one would
    // disable.
    const auto back = values.at(0).at(0).value<SiteListValue>().model();
    EXPECT_EQ(back.id, own.id);
    EXPECT_TRUE(back.apps.empty());
    EXPECT_EQ(back.disabledSites, own.disabledSites);
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

TEST(ListDetailModelTest, ShownBeforeTheListArrivesStillStartsTheRename) {
    const auto fresh = fixture::ownList("");
    ListDetailModel detail;
    // There is no id and no list yet, so nothing can be named. The model has to remember that it
    // was shown and start the rename once a nameless own list arrives.
    detail.shown();
    EXPECT_FALSE(detail.isNamingList());
    detail.setListID(qtvalues::idText(fresh.id));
    detail.setLists({fresh});
    EXPECT_TRUE(detail.isNamingList());
}

}  // namespace
}  // namespace kestrand
