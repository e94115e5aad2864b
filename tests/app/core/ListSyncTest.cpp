/*
 * Follows an edit of the site lists from AppState to the file on disk and to the daemon. A write
 * is saved at once, while the message to the daemon waits until the edits have paused for 300 ms,
 * and is left out if the daemon already has the same lists. The fixture joins a real ListStore in
 * a temporary folder to a CoreRig, whose clock and transport the tests drive by hand. Time passes
 * by advancing the rig's clock and then pumping events, in that order. Later tests cover adding
 * entries, the dialog tied to a list, and the lists of a block.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>

#include "CoreTestSupport.h"
#include "app/model/linux/LinuxListFiles.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;
using test::CoreRig;
using test::pumpEvents;

// The real files of a temporary folder, with the writes counted.
class CountingListFiles : public ListFiles {
public:
    AtomicFile::ReadResult read(const std::filesystem::path& file) override { return files_.read(file); }
    // Counted before the write is tried, so a failed write counts as well. Reads and set-aside
    // files are not counted.
    std::optional<AtomicFile::Error> write(const std::filesystem::path& file, std::string_view contents) override {
        ++writes;
        return files_.write(file, contents);
    }
    AtomicFile::SetAsideResult setAside(const std::filesystem::path& file, const std::string& newName) override {
        return files_.setAside(file, newName);
    }
    int writes = 0;

private:
    LinuxListFiles files_;
};

class ListSyncTest : public testing::Test {
protected:
    // The order matters: the store needs the files and the marked built-in lists, and the rig
    // needs the store. The test keeps its own share of the files so it can read the counter while
    // the store uses them. The default reply carries an empty plan and no error text, so commands
    // succeed unless a test changes the reply.
    ListSyncTest() {
        folder = std::filesystem::temp_directory_path() / ("kestrand-listsync-" + Uuid::random().text());
        files = std::make_shared<CountingListFiles>();
        builtIn = {test::siteList("Social networks", {"social.example"})};
        builtIn[0].isBuiltIn = true;
        auto store = std::make_shared<ListStore>(folder / "lists.json", files, builtIn, [] { return test::referenceNow(); });
        rig = std::make_unique<CoreRig>(builtIn, store);
        rig->answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    }
    // Runs before the members are destroyed, so the store still exists while its folder is
    // removed.
    ~ListSyncTest() override { std::filesystem::remove_all(folder); }

    // Returns a changed copy with the new list at the back; the state is untouched until the test
    // passes the copy to setLists.
    std::vector<SiteList> withOwnList(const std::string& name, std::vector<std::string> sites) {
        auto lists = rig->state->lists();
        auto own = test::siteList(name, std::move(sites));
        lists.push_back(own);
        return lists;
    }
    // Decodes the lists from the latest change-lists message, so a test must first make sure that
    // one was sent.
    std::vector<PlannedList> lastSentLists() {
        std::vector<PlannedList> lists;
        for (const auto& item : parseMessage(rig->lastArgument(selectors::changeListsWithLists))) {
            lists.push_back(plannedListFromJson(item));
        }
        return lists;
    }
    std::size_t sends() const { return rig->sentCount(selectors::changeListsWithLists); }

    std::filesystem::path folder;
    std::shared_ptr<CountingListFiles> files;
    std::vector<SiteList> builtIn;
    std::unique_ptr<CoreRig> rig;
};

TEST_F(ListSyncTest, ThreeQuickWritesSaveThreeTimesAndSendOnceAfterTheLast) {
    rig->state->startSyncingWithDaemon();
    // Building the rig has already written the file, so saves are counted as a difference from
    // here.
    const int savesBefore = files->writes;
    auto lists = withOwnList("Work", {"a.example"});
    for (const char* site : {"b.example", "c.example", "d.example"}) {
        lists.back().sites.push_back(site);
        rig->state->setLists(lists);
        // The wait of 100 ms is shorter than the pause of 300 ms, so the next write starts the
        // pause afresh.
        rig->clock.advance(100ms);
        pumpEvents();
    }
    EXPECT_EQ(files->writes - savesBefore, 3);
    EXPECT_EQ(sends(), 0u) << "nothing is sent while the edits go on";
    // The last write is 100 ms old here: 199 ms more make 299, and one further millisecond
    // completes the 300.
    rig->clock.advance(199ms);
    pumpEvents();
    EXPECT_EQ(sends(), 0u);
    rig->clock.advance(1ms);
    pumpEvents();
    ASSERT_EQ(sends(), 1u);
    EXPECT_EQ(lastSentLists().back().hosts, (std::vector<std::string>{"a.example", "b.example", "c.example", "d.example"}));
    rig->clock.advance(5s);
    pumpEvents();
    EXPECT_EQ(sends(), 1u);
}

TEST_F(ListSyncTest, AWriteBeforeSyncingIsSavedNotSentAndTheFirstPollWithAPlanSendsIt) {
    const int savesBefore = files->writes;
    rig->state->setLists(withOwnList("Work", {"a.example"}));
    EXPECT_EQ(files->writes - savesBefore, 1);
    rig->clock.advance(1s);
    pumpEvents();
    EXPECT_EQ(sends(), 0u);

    rig->state->startSyncingWithDaemon();
    DaemonStatusSnapshot snapshot;
    // The plan is empty but present. That is what makes this poll send the waiting lists, with no
    // pause to sit out.
    snapshot.plan = BlockPlan{};
    rig->state->apply(std::optional<DaemonStatusSnapshot>(snapshot));
    pumpEvents();
    ASSERT_EQ(sends(), 1u);
    // The built-in list travels along with the new one.
    EXPECT_EQ(lastSentLists().size(), 2u);
    // The next poll finds them sent.
    rig->state->apply(std::optional<DaemonStatusSnapshot>(snapshot));
    pumpEvents();
    EXPECT_EQ(sends(), 1u);
}

TEST_F(ListSyncTest, AnEqualWriteSavesAndSyncsButSendsNothingNew) {
    rig->state->startSyncingWithDaemon();
    rig->state->setLists(withOwnList("Work", {"a.example"}));
    rig->clock.advance(300ms);
    pumpEvents();
    ASSERT_EQ(sends(), 1u);
    QSignalSpy listsSpy(rig->state.get(), &AppState::listsChanged);
    const int savesBefore = files->writes;
    // Equal lists raise no change signal, yet they are saved and start the pause. At its end the
    // comparison with the lists already sent stops a second message.
    rig->state->setLists(rig->state->lists());
    EXPECT_EQ(listsSpy.count(), 0);
    EXPECT_EQ(files->writes - savesBefore, 1);
    EXPECT_TRUE(rig->state->hasPendingListSync());
    rig->clock.advance(300ms);
    pumpEvents();
    EXPECT_EQ(sends(), 1u);
}

TEST_F(ListSyncTest, ARefusedSyncKeepsTheSentListsAndTriesAgainAtTheNextPoll) {
    rig->state->startSyncingWithDaemon();
    // The third field is the error text, which makes this reply a refusal.
    rig->answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, "The daemon cannot take these lists."});
    rig->state->setLists(withOwnList("Work", {"a.example"}));
    rig->clock.advance(300ms);
    pumpEvents();
    ASSERT_EQ(sends(), 1u);
    // The lists count as sent after a successful reply, not at sending. That keeps them different
    // from the planned ones, so the next poll tries again.
    EXPECT_FALSE(rig->state->lastSentLists().has_value());
    EXPECT_FALSE(rig->state->commandFailure().has_value()) << "a refused sync shows nothing";

    rig->answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    DaemonStatusSnapshot snapshot;
    snapshot.plan = BlockPlan{};
    rig->state->apply(std::optional<DaemonStatusSnapshot>(snapshot));
    pumpEvents();
    EXPECT_EQ(sends(), 2u);
    ASSERT_TRUE(rig->state->lastSentLists().has_value());
    EXPECT_EQ(*rig->state->lastSentLists(), rig->state->plannedLists());
}

TEST_F(ListSyncTest, AFailedSyncIsSilent) {
    rig->state->startSyncingWithDaemon();
    // Without a responder the message is still recorded as sent, but no reply is set up for it.
    // Three seconds later the lists are still not marked as sent, and the user sees no failure.
    rig->transport->setResponder({});
    rig->state->setLists(withOwnList("Work", {"a.example"}));
    rig->clock.advance(300ms);
    pumpEvents();
    ASSERT_EQ(sends(), 1u);
    rig->clock.advance(3s);
    pumpEvents();
    EXPECT_FALSE(rig->state->lastSentLists().has_value());
    EXPECT_FALSE(rig->state->commandFailure().has_value());
}

// The list stays in the plan even when its last enabled site is switched off; it merely has no
// hosts.
TEST_F(ListSyncTest, ADisabledOnlySiteTravelsAsEmptyHosts) {
    auto lists = withOwnList("Work", {"a.example"});
    lists.back().disabledSites.insert("a.example");
    rig->state->setLists(lists);
    EXPECT_TRUE(rig->state->plannedLists().back().hosts.empty());
}

TEST_F(ListSyncTest, AddingSitesPutsThemFirstUnlessARunningTimedBlockUsesTheList) {
    rig->state->setLists(withOwnList("Work", {"old.example"}));
    const Uuid work = rig->state->lists().back().id;
    // The block began 60 seconds ago and ends in 3540, which matches its stated length of one
    // hour.
    auto block = test::plannedBlock("B", rig->now.adding(-60), rig->now.adding(3540), {work});
    block.durationAmount = 1;
    block.durationUnit = "hours";
    rig->state->apply(BlockPlan{{block}, {}});
    rig->state->addSites({"new1.example", "new2.example"}, work);
    // While the timed block runs, the new sites are dropped, not queued: they must be added again
    // later.
    EXPECT_EQ(rig->state->lists().back().sites, (std::vector<std::string>{"old.example"}));
    // Now equals the block's end exactly, and the block no longer counts as running, so the end is
    // exclusive.
    rig->now = rig->now.adding(3540);
    rig->state->addSites({"new1.example", "new2.example"}, work);
    EXPECT_EQ(rig->state->lists().back().sites,
              (std::vector<std::string>{"new1.example", "new2.example", "old.example"}));
}

TEST_F(ListSyncTest, AddingAnAppTheListHoldsAddsNothingButStillSavesAndSyncs) {
    rig->state->startSyncingWithDaemon();
    auto lists = rig->state->lists();
    lists.push_back(test::siteList("Work", {}, {"org.example.Chat"}));
    rig->state->setLists(lists);
    // Lets the sync of the setup go out first, so the pending sync seen below comes from addApps.
    rig->clock.advance(300ms);
    pumpEvents();
    const int savesBefore = files->writes;
    // The name and path differ from what the list was made with, so the app is recognised by its
    // identifier.
    rig->state->addApps({BlockedApp{"org.example.Chat", "Chat", "/x.desktop"}}, rig->state->lists().back().id);
    EXPECT_EQ(files->writes - savesBefore, 1);
    EXPECT_TRUE(rig->state->hasPendingListSync());
    EXPECT_EQ(rig->state->lists().back().apps.size(), 1u);
}

TEST_F(ListSyncTest, TheAddEntriesDialogClosesWhenItsListIsDeleted) {
    rig->state->setLists(withOwnList("Work", {"a.example"}));
    const Uuid work = rig->state->lists().back().id;
    rig->state->setListTakingEntries(work);
    ASSERT_TRUE(rig->state->isShowingDialog());
    // Attached after the dialog opened, so the single signal counted is the closing one.
    QSignalSpy dialogSpy(rig->state.get(), &AppState::isShowingDialogChanged);
    auto lists = rig->state->lists();
    lists.pop_back();
    rig->state->setLists(lists);
    EXPECT_FALSE(rig->state->listTakingEntries().has_value());
    EXPECT_FALSE(rig->state->isShowingDialog());
    EXPECT_EQ(dialogSpy.count(), 1);
}

TEST_F(ListSyncTest, ListsOfABlockSkipDeletedListsAndKeepTheBlocksOrder) {
    auto lists = withOwnList("Work", {"a.example"});
    lists.push_back(test::siteList("Play", {"b.example"}));
    rig->state->setLists(lists);
    Block block;
    // Index 0 is the built-in list, 1 is Work and 2 is Play. The block names Play, an unknown
    // identifier and Work, so the result is Play, Work: neither the state's order nor a gap for
    // the unknown one.
    block.listIDs = {lists[2].id, Uuid::random(), lists[1].id};
    const auto found = rig->state->lists(block);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Play");
    EXPECT_EQ(found[1].name, "Work");
}

TEST_F(ListSyncTest, CreatedWithAStoreTheListsAreLoadedAndWrittenBack) {
    // The rig's store had no file: the built-in lists were loaded and the
    // file written at once.
    EXPECT_GE(files->writes, 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "lists.json"));
    EXPECT_EQ(rig->state->lists().size(), 1u);
}

// With no store given, the rig's lists come straight from the built-in ones and listStore() is
// null.
TEST(ListsWithoutStoreTest, TheBuiltInListsStayAndNothingIsSaved) {
    CoreRig rig({test::siteList("Social networks", {"social.example"})});
    EXPECT_EQ(rig.state->lists().size(), 1u);
    EXPECT_EQ(rig.state->listStore(), nullptr);
}

}  // namespace
}  // namespace kestrand
