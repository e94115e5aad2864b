/*
 * Drives the model of the lists screen through creating, deleting and opening lists. Each
 * successful change leaves as a signal with the complete new set of lists, and the model goes on
 * from that set itself, so tests make several changes in a row without handing the lists back. The
 * selection is kept as an id in text form.
 */
#include "app/ui/lists/logic/ListsScreenModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "ListsFixtures.h"

namespace kestrand {
namespace {

using fixture::builtInList;
using fixture::ownList;

// Needs a spy that has recorded a signal, as last() has no value to give on an empty one.
std::vector<SiteList> lastEdit(const QSignalSpy& spy) { return spy.last().at(0).value<std::vector<SiteList>>(); }

TEST(ListsScreenModelTest, NewListComesLastSelectedInTheNextColour) {
    ListsScreenModel screen;
    screen.setLists({builtInList("Social networks"), ownList("A"), ownList("B"), ownList("C")});
    QSignalSpy edits(&screen, &ListsScreenModel::listsEdited);
    screen.newList();
    ASSERT_EQ(edits.count(), 1);
    const auto lists = lastEdit(edits);
    ASSERT_EQ(lists.size(), 5u);
    EXPECT_TRUE(lists.back().name.empty());
    // The colour follows the number of own lists, and the built-in list is not counted.
    EXPECT_EQ(lists.back().color, ListColor::indigo);  // three own lists before it
    EXPECT_EQ(screen.selection(), qtvalues::idText(lists.back().id));
    // The new list is stored without a name; only the row made for the screen reads "Untitled
    // list".
    EXPECT_EQ(screen.ownLists().last().toMap().value("name").toString(), "Untitled list");
}

TEST(ListsScreenModelTest, DeleteRepairsTheSelectionAndRespectsTheLock) {
    const auto social = builtInList("Social networks");
    const auto a = ownList("A");
    const auto b = ownList("B");
    bool aLocked = false;
    ListsScreenModel screen;
    // aLocked is captured by reference, so changing it below takes effect at the next query.
    screen.setLockQuery([&](const Uuid& id) { return id == a.id && aLocked; });
    screen.setLists({social, a, b});
    screen.setSelection(qtvalues::idText(b.id));
    QSignalSpy edits(&screen, &ListsScreenModel::listsEdited);

    EXPECT_EQ(screen.deleteQuestion(qtvalues::idText(a.id)).value("title").toString(), "Delete \u201cA\u201d?");
    aLocked = true;  // a block started between question and answer
    // Deleting asks for the lock itself and does not rely on the question shown earlier. A refusal
    // returns false and sends no edit.
    EXPECT_FALSE(screen.deleteList(qtvalues::idText(a.id)));
    EXPECT_EQ(edits.count(), 0);
    EXPECT_FALSE(screen.deleteList(qtvalues::idText(social.id)));  // built-in lists stay

    aLocked = false;
    EXPECT_TRUE(screen.deleteList(qtvalues::idText(a.id)));
    EXPECT_EQ(screen.selection(), qtvalues::idText(b.id));  // another list: selection stays
    EXPECT_TRUE(screen.deleteList(qtvalues::idText(b.id)));
    EXPECT_EQ(screen.selection(), qtvalues::idText(social.id));  // the selected one: first list
    // Three lists less two deletions: the second edit starts from the result of the first, leaving
    // only the built-in list.
    EXPECT_EQ(lastEdit(edits).size(), 1u);
}

TEST(ListsScreenModelTest, RequestedListOpensOnlyWhenItExists) {
    const auto social = builtInList("Social networks");
    const auto a = ownList("A");
    ListsScreenModel screen;
    screen.setLists({social, a});
    EXPECT_FALSE(screen.openRequested(qtvalues::idText(Uuid::random())));
    // The failed request leaves the selection alone, and before any choice that is the first list.
    EXPECT_EQ(screen.selection(), qtvalues::idText(social.id));
    EXPECT_TRUE(screen.openRequested(qtvalues::idText(a.id)));
    EXPECT_EQ(screen.selection(), qtvalues::idText(a.id));
}

}  // namespace
}  // namespace kestrand
