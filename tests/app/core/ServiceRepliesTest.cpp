// What the state object takes from the service's replies to a list sync and
// to commands, what it remembers as sent, and the lists' own additions and
// names on their way to the notification texts.

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;
using test::CoreRig;
using test::pumpEvents;

constexpr const char* changeLists = selectors::changeListsWithLists;

// Every update with the list names it carried.
class NamesNotifier : public ScheduleUpdates {
public:
    // One entry per update, in the order of the calls. An empty outer vector means that no update
    // came, which differs from an update that carried no lists.
    std::vector<std::vector<std::string>> names;
    void update(const std::vector<Schedule>&, const std::vector<SiteList>& lists) override {
        std::vector<std::string> these;
        for (const auto& list : lists) these.push_back(list.name);
        names.push_back(std::move(these));
    }
};

// Gives the same value at each call, so a test can compare what the state holds with what the
// reply brought.
HardLockRelease someRelease() { return HardLockRelease{Date::fromUnix(1710000000.0), 3}; }

class ServiceRepliesTest : public testing::Test {
protected:
    // Answers ping and status at once; every other call waits for the test.
    void holdCommands() {
        // An empty optional leaves the call open in the transport until `answer` is given its
        // index.
        rig.transport->setResponder([](const std::string& selector, const ipc::Json&) -> std::optional<ipc::CallResult> {
            if (selector == selectors::pingWithReply) return ipc::CallResult(test::FakeDaemonTransport::text("0.1"));
            return std::nullopt;
        });
    }
    // The index of the last call with the selector.
    std::size_t lastCall(const std::string& selector) {
        auto& calls = rig.transport->calls();
        // The index is unsigned, so it is tested before it is lowered: with three calls the body
        // sees 2, 1, 0, and with none it is not entered.
        for (std::size_t i = calls.size(); i-- > 0;) {
            if (calls[i].selector == selector) return i;
        }
        // A function that returns a value cannot use the ASSERT macros, so the test is marked as
        // failed and runs on with index 0.
        ADD_FAILURE() << "no call " << selector;
        return 0;
    }
    void answer(std::size_t index, const DaemonCommandReply& reply) {
        // The reply is turned into message text first, so it passes through the client's own
        // decoding like one from the service.
        rig.transport->answer(index, test::FakeDaemonTransport::text(test::replyText(reply)));
        pumpEvents();
    }
    std::vector<std::string> sentHosts(std::size_t index) {
        const auto& args = rig.transport->calls().at(index).args;
        std::vector<std::string> hosts;
        // The first argument is a string that itself holds JSON, so it is parsed once more. The
        // hosts of the lists are joined in order, without a mark of which list each came from.
        for (const auto& item : parseMessage(args[0].get<std::string>())) {
            for (const auto& host : plannedListFromJson(item).hosts) hosts.push_back(host);
        }
        return hosts;
    }
    // Replaces the list with the same id or appends a new one, and leaves the others as they are.
    // Calling it again with a changed copy is thus an edit, and a new list ends up last.
    void setOwnList(const SiteList& list) {
        auto lists = rig.state->lists();
        auto found = std::find_if(lists.begin(), lists.end(), [&](const SiteList& l) { return l.id == list.id; });
        if (found == lists.end()) {
            lists.push_back(list);
        } else {
            *found = list;
        }
        rig.state->setLists(lists);
    }

    CoreRig rig;
};

TEST_F(ServiceRepliesTest, AnEditWhileASyncWaitsIsSentAfterTheReply) {
    rig.state->startSyncingWithDaemon();
    holdCommands();
    auto work = test::siteList("Work", {"a.example"});
    setOwnList(work);
    // An edit is not sent at once; 300 ms on the rig's clock are enough for it to go out.
    rig.clock.advance(300ms);
    pumpEvents();
    ASSERT_EQ(rig.sentCount(changeLists), 1u);
    // Kept while this is the sole list sync, so that the reply below surely goes to the request
    // without b.example.
    const auto first = lastCall(changeLists);

    // The person adds a site while the service has not answered yet.
    work.sites.push_back("b.example");
    setOwnList(work);
    answer(first, DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    ASSERT_TRUE(rig.state->lastSentLists());
    // The list was appended, so it is the last one. If the lists as they stand now were recorded
    // instead, b.example would count as sent without ever having gone out.
    EXPECT_EQ(rig.state->lastSentLists()->back().hosts, (std::vector<std::string>{"a.example"}))
        << "what counts as sent is what the request carried";

    rig.clock.advance(300ms);
    pumpEvents();
    ASSERT_EQ(rig.sentCount(changeLists), 2u) << "the edit made during the wait goes to the service";
    EXPECT_EQ(sentHosts(lastCall(changeLists)), (std::vector<std::string>{"a.example", "b.example"}));
}

TEST_F(ServiceRepliesTest, TheSyncReplysPlanAndReleaseAreTakenIn) {
    rig.state->startSyncingWithDaemon();
    holdCommands();
    setOwnList(test::siteList("Work", {"a.example"}));
    rig.clock.advance(300ms);
    pumpEvents();
    ASSERT_EQ(rig.sentCount(changeLists), 1u);
    // The block began a minute ago and has an hour left, so it is running when the reply arrives
    // and belongs in the block list.
    const BlockPlan plan{{test::plannedBlock("Evening", rig.now.adding(-60), rig.now.adding(3600))}, {}};
    answer(lastCall(changeLists), DaemonCommandReply{plan, someRelease(), std::nullopt});
    ASSERT_TRUE(rig.state->plan());
    EXPECT_EQ(*rig.state->plan(), plan);
    ASSERT_EQ(rig.state->blockList().size(), 1u);
    EXPECT_EQ(rig.state->blockList()[0].name, "Evening");
    EXPECT_EQ(rig.state->release(), someRelease());

    // A refused sync still brings the service's plan and release.
    setOwnList(test::siteList("Home", {"c.example"}));
    rig.clock.advance(300ms);
    pumpEvents();
    ASSERT_EQ(rig.sentCount(changeLists), 2u);
    // The text in the third field is the refusal. The plan in this reply is empty but present, so
    // the state must hold an empty plan, not none and not the one with Evening.
    answer(lastCall(changeLists), DaemonCommandReply{BlockPlan{}, std::nullopt, "No."});
    EXPECT_EQ(rig.state->plan(), BlockPlan{});
    EXPECT_TRUE(rig.state->blockList().empty());
    EXPECT_FALSE(rig.state->release());
}

// A reply that carries no release says that there is none. The test goes through two commands to
// show that either reply is taken in the same way.
TEST_F(ServiceRepliesTest, ACommandReplyWithoutReleaseDropsTheHeldOne) {
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, someRelease(), std::nullopt});
    rig.state->changeRelease(HardLockRelease::Action::start);
    pumpEvents();
    ASSERT_EQ(rig.state->release(), someRelease());

    struct Case {
        const char* name;
        std::function<void()> send;
    };
    const std::vector<Case> cases{
        {"stop block", [&] { rig.state->stopBlock(Uuid::random()); }},
        {"release action", [&] { rig.state->changeRelease(HardLockRelease::Action::cancel); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, someRelease(), std::nullopt});
        // Each round first gets a release back, since the round before has dropped it; otherwise
        // the second case would have nothing to lose.
        rig.state->changeRelease(HardLockRelease::Action::confirm);
        pumpEvents();
        ASSERT_EQ(rig.state->release(), someRelease());
        // Made after the release is back, so the count of 1 covers the drop alone and not the
        // change that set it up.
        QSignalSpy changed(rig.state.get(), &AppState::releaseChanged);
        rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
        c.send();
        pumpEvents();
        EXPECT_FALSE(rig.state->release()) << "the service holds no release any more";
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST_F(ServiceRepliesTest, ARenamedListReachesTheNotificationTexts) {
    NamesNotifier notifier;
    rig.state->setScheduleNotifier(&notifier);
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    rig.state->startSyncingWithDaemon();
    auto work = test::siteList("Work", {"a.example"});
    setOwnList(work);
    // The plan brings a schedule to tell about, on Mondays from minute 540 to minute 660, which is
    // 9:00 to 11:00. The names go along with it.
    rig.state->apply(std::optional<BlockPlan>(BlockPlan{{}, {test::plannedSchedule("Mornings", {1}, {{540, 660}})}}));
    ASSERT_FALSE(notifier.names.empty());
    EXPECT_EQ(notifier.names.back(), (std::vector<std::string>{"Work"}));

    work.name = "Deep work";
    setOwnList(work);
    rig.clock.advance(300ms);
    pumpEvents();
    ASSERT_FALSE(notifier.names.empty());
    // Looks at the last update alone, so the number of updates on the way there is left open.
    EXPECT_EQ(notifier.names.back(), (std::vector<std::string>{"Deep work"}));
}

TEST_F(ServiceRepliesTest, ARenameWithoutAPlanIsNotPassedOn) {
    NamesNotifier notifier;
    rig.state->setScheduleNotifier(&notifier);
    // The reply holds no plan at all, unlike the empty plan in the test before. The list is synced
    // all the same, so the silence does not come from a sync that was not due.
    rig.answerCommandsWith(DaemonCommandReply{std::nullopt, std::nullopt, std::nullopt});
    rig.state->startSyncingWithDaemon();
    setOwnList(test::siteList("Work", {"a.example"}));
    rig.clock.advance(300ms);
    pumpEvents();
    EXPECT_TRUE(notifier.names.empty()) << "no plan, no schedules to tell about";
}

BlockedApp app(const std::string& id, const std::string& name) {
    return BlockedApp{id, name, "/usr/share/applications/" + id + ".desktop"};
}

// The name is kept beside the id because it tells which of two apps with one id is in the list:
// "org.example.Chat Chat" is the held one, "org.example.Chat Chat again" the given one.
std::vector<std::string> idsAndNames(const std::vector<BlockedApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.bundleID + " " + a.name);
    return out;
}

// Given apps are compared with the held ones but not with each other, and those left go in front.
// With Chat held, "Chat again" and New given, the list becomes New, Chat, and the held name stays.
TEST_F(ServiceRepliesTest, AddingAppsKeepsOnlyNewBundleIDs) {
    struct Case {
        const char* name;
        std::vector<BlockedApp> held;
        std::vector<BlockedApp> given;
        std::vector<std::string> after;
        // Stands last and has a default, so the cases that do not need it can leave it out.
        bool heldDisabled = false;
    };
    const std::vector<Case> cases{
        {"new apps go first, in the given order", {app("org.example.Old", "Old")},
         {app("org.example.B", "B"), app("org.example.A", "A")},
         {"org.example.B B", "org.example.A A", "org.example.Old Old"}},
        {"an app the list holds is left out", {app("org.example.Chat", "Chat")},
         {app("org.example.Chat", "Chat again"), app("org.example.New", "New")},
         {"org.example.New New", "org.example.Chat Chat"}},
        {"two given apps with one new id are both kept", {},
         {app("org.example.Twin", "First"), app("org.example.Twin", "Second")},
         {"org.example.Twin First", "org.example.Twin Second"}},
        {"a disabled held app still counts as held", {app("org.example.Off", "Off")},
         {app("org.example.Off", "Off")}, {"org.example.Off Off"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = test::siteList("Apps", {});
        list.apps = c.held;
        // Takes the first held app, so a case that sets the flag must hold at least one.
        if (c.heldDisabled) list.disabledApps.insert(c.held[0].bundleID);
        setOwnList(list);
        rig.state->addApps(c.given, list.id);
        EXPECT_EQ(idsAndNames(rig.state->list(list.id)->apps), c.after);
    }
}

TEST_F(ServiceRepliesTest, AddingOnlyHeldAppsStillAnnouncesSavesAndSyncs) {
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    rig.state->startSyncingWithDaemon();
    auto list = test::siteList("Apps", {}, {"org.example.Chat"});
    setOwnList(list);
    // Lets the sync of the new list go out and be answered first, so a pending sync seen below can
    // come from `addApps` and not from this step.
    rig.clock.advance(300ms);
    pumpEvents();
    QSignalSpy announced(rig.state.get(), &AppState::listsChanged);
    rig.state->addApps({app("org.example.Chat", "Chat")}, list.id);
    // The app is already held and the list stays at one entry, but the call still counts as a
    // change. An empty list of apps, further down, ends without an announcement.
    EXPECT_EQ(announced.count(), 1);
    EXPECT_TRUE(rig.state->hasPendingListSync());
    EXPECT_EQ(rig.state->list(list.id)->apps.size(), 1u);

    // Nothing given: nothing happens.
    rig.state->addApps({}, list.id);
    EXPECT_EQ(announced.count(), 1);
}

}  // namespace
}  // namespace kestrand
