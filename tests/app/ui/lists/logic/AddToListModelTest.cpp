/*
 * Checks the model behind the add dialog, including the scan for installed apps that loadApps runs
 * on another thread. The scan's result comes back through the event loop and is announced by
 * appsRead, so tests wait on that signal before touching rows or ticks. Text, ticks and tab then
 * feed the counts and the button title, and add emits everything once through addWanted. The scan
 * function is passed in, which lets the tests control its result and timing.
 */
#include "app/ui/lists/logic/AddToListModel.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "ListsFixtures.h"

namespace kestrand {
namespace {

using fixture::app;
using fixture::ownList;

TEST(AddToListModelTest, PasteGivesCountsAndTitle) {
    AddToListModel dialog;
    dialog.setList(ownList("News", {"held.com"}));
    EXPECT_EQ(dialog.title(), "Add to \u201cNews\u201d");
    EXPECT_EQ(dialog.addButtonTitle(), "Add");
    EXPECT_FALSE(dialog.canAdd());
    dialog.setText("https://www.a.com/x\na.com\nfoo bar\nb.com\nheld.com");
    // Five lines: a.com twice and b.com give 2 new, held.com is already there, and "foo bar" is no
    // address.
    EXPECT_EQ(dialog.websitesSummary(), "2 new \u00b7 1 already in the list \u00b7 1 not an address");
    EXPECT_EQ(dialog.addButtonTitle(), "Add 2 websites");
    EXPECT_TRUE(dialog.canAdd());
}

TEST(AddToListModelTest, AppsAreReadOffTheMainThread) {
    AddToListModel dialog;
    dialog.setList(ownList("A", {}, {app("held", "Held")}));
    // True even before loadApps is called, so an unread dialog shows the reading message and not
    // that no apps were found.
    EXPECT_TRUE(dialog.isReadingApps());
    EXPECT_EQ(dialog.appsMessage(), "Reading your apps\u2026");
    QSignalSpy read(&dialog, &AddToListModel::appsRead);
    auto* mainThread = QThread::currentThread();
    // Starts as true so that a scan that never ran fails the check below. It is atomic because
    // another thread writes it.
    std::atomic<bool> scannedOnMain{true};
    dialog.loadApps([&] {
        scannedOnMain = QThread::currentThread() == mainThread;
        return std::vector<BlockedApp>{app("chess", "Chess"), app("held", "Held"), app("steam", "Steam")};
    });
    ASSERT_TRUE(read.wait(2000));
    EXPECT_FALSE(scannedOnMain);
    EXPECT_FALSE(dialog.isReadingApps());
    ASSERT_EQ(dialog.appRows().size(), 3);
    // Held apps stay in the rows, marked as held, and aren't filtered out.
    EXPECT_TRUE(dialog.appRows().at(1).toMap().value("isHeld").toBool());
}

TEST(AddToListModelTest, ClosedDialogDropsTheScanResult) {
    auto dialog = std::make_unique<AddToListModel>();
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    // The scan spins until release is set, so the dialog is certain to be destroyed before there
    // is a result to hand over.
    dialog->loadApps([&] {
        while (!release) QThread::msleep(1);
        done = true;
        return std::vector<BlockedApp>{app("chess", "Chess")};
    });
    // Must return while the scan is still running. If destruction waited for the scan, the test
    // would hang, since release is set only afterwards.
    dialog.reset();
    release = true;
    // Waits for the scan to end, because it uses the local flags by reference.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 2000));
    // The queued hand-over runs and finds no dialog (a use after free shows
    // in the sanitizer build).
    QTest::qWait(20);
}

TEST(AddToListModelTest, TicksHeldAppsSearchAndAddOnce) {
    AddToListModel dialog;
    dialog.setList(ownList("A", {}, {app("held", "Held")}));
    QSignalSpy read(&dialog, &AddToListModel::appsRead);
    dialog.loadApps([] { return std::vector<BlockedApp>{app("chess", "Chess"), app("held", "Held"), app("steam", "Steam")}; });
    ASSERT_TRUE(read.wait(2000));

    // A tick changes the ticks, not the rows: the apps list keeps its place.
    QSignalSpy rows(&dialog, &AddToListModel::appRowsChanged);
    dialog.toggleApp("held");
    EXPECT_EQ(dialog.chosenAppCount(), 0);
    // Ticked as steam then chess, so the checks below can tell ticking order from reading order.
    dialog.toggleApp("steam");
    dialog.toggleApp("chess");
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(dialog.chosenAppIDs(), QStringList({"chess", "steam"}));
    dialog.setTab("apps");
    dialog.setAppSearch("zz");
    EXPECT_EQ(dialog.appsMessage(), "Nothing matches.");
    dialog.setAppSearch("ste");
    EXPECT_EQ(dialog.appRows().size(), 1);
    // The two searches account for both changes; switching to the apps tab added none.
    EXPECT_EQ(rows.count(), 2) << "each search changes the rows";
    dialog.setTab("websites");
    dialog.setText("a.com");
    // Chess is hidden by the search "ste" but still ticked, so the title counts 2 apps.
    EXPECT_EQ(dialog.addButtonTitle(), "Add 1 website and 2 apps");
    dialog.setTab("apps");
    EXPECT_EQ(dialog.appSearch(), "");  // the search starts empty again
    EXPECT_EQ(dialog.chosenAppCount(), 2);

    QSignalSpy adds(&dialog, &AddToListModel::addWanted);
    EXPECT_TRUE(dialog.add());
    // The first add was accepted and nothing has reset the dialog since, so the second is refused
    // and emits nothing.
    EXPECT_FALSE(dialog.add());  // the double click
    ASSERT_EQ(adds.count(), 1);
    EXPECT_EQ(adds.at(0).at(0).toStringList(), QStringList{"a.com"});
    const auto apps = adds.at(0).at(1).value<std::vector<BlockedApp>>();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].bundleID, "chess");  // the order read, not the order ticked
    EXPECT_EQ(apps[1].bundleID, "steam");
}

TEST(AddToListModelTest, NoAppsFound) {
    AddToListModel dialog;
    QSignalSpy read(&dialog, &AddToListModel::appsRead);
    // An empty result must still emit appsRead, or the dialog would go on showing that it is
    // reading.
    dialog.loadApps([] { return std::vector<BlockedApp>{}; });
    ASSERT_TRUE(read.wait(2000));
    EXPECT_EQ(dialog.appsMessage(), "Kestrand found no apps.");
}

}  // namespace
}  // namespace kestrand
