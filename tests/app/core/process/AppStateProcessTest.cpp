// AppState and the service client against the real kestrand-daemon, with a
// fake filter, over real sockets and the real continuous clock.

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "DaemonProcessSupport.h"
#include "EventLoopSupport.h"
#include "FakeFilterServer.h"
#include "FakeServices.h"
#include "app/core/AppState.h"
#include "app/core/linux/IpcDaemonTransport.h"
#include "messages/PlanLimits.h"
#include "messages/Protocol.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DaemonUnderTest;
using test::FakeFilterServer;

// Runs the event loop until `done` holds, at most `limit`.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    // With a condition that never holds, this becomes a plain wait of length `limit` during which
    // sockets and timers are still served; tests below use it that way.
    return test::processEventsUntil(done, limit);
}

// The search resumes after the end of each match, so overlapping matches count once: "aa" is found
// once in "aaa". `part` must not be empty, because the position would then never advance and the
// loop would not end.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Each call draws a fresh id, so two lists with the same name and sites are still different lists.
SiteList ownList(const std::string& name, std::vector<std::string> sites) {
    SiteList list;
    list.id = Uuid::random();
    list.name = name;
    list.sites = std::move(sites);
    return list;
}

// Each test gets its own folder, its own service process and an AppState wired to that service
// through a real socket. SetUp only connects the parts; polling begins when a test calls
// startSyncing(), so a test can also use the client on its own.
class AppStateProcessTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "The daemon checks its peers and sets the immutable flag, so these tests run it "
                                      "as root; run the process label as root (CI does).";
        paths = DaemonUnderTest::pathsIn(folder.path());
        fs::create_directories(paths.prefix);
        // The fake filter is created before the daemon starts, so its socket is there when the
        // service first looks for it.
        filter = std::make_unique<FakeFilterServer>(paths.filterSocket);
        startDaemon();

        auto registration = std::make_unique<test::FakeServiceRegistration>();
        auto unit = std::make_unique<test::FakeFilterUnit>();
        daemon = std::make_unique<DaemonClient>(std::make_unique<IpcDaemonTransport>(paths.socket),
                                                std::move(registration), ContinuousClock::system());
        // A poll each second lets several of them fall within the 15 s that spinUntil() grants by
        // default.
        daemon->checkInterval = 1s;
        installer = std::make_unique<FilterInstaller>(std::move(unit));
        AppState::Dependencies dependencies;
        dependencies.daemon = daemon.get();
        dependencies.filter = installer.get();
        // A single built-in list with a single host keeps the expected plans small: work() names
        // this list, and a block on it must resolve to exactly "work.example".
        dependencies.builtInLists = std::vector<SiteList>{ownList("Work", {"work.example"})};
        // A fixed locale keeps the state independent of the settings of the machine that runs the
        // tests.
        dependencies.timeLocale = [] { return std::string("en_GB"); };
        state = std::make_unique<AppState>(std::move(dependencies));
    }

    // Returns nothing because gtest's ASSERT macros need a void function. On a restart the new
    // process is built before the old object is released, and both use the same paths, so the old
    // process must have ended before this is called.
    void startDaemon() {
        daemonProcess = std::make_unique<DaemonUnderTest>(
            paths, std::vector<std::string>{"--client-requirement", "uid:0", "--refresh-interval", "0.5"});
        ASSERT_TRUE(daemonProcess->isReady()) << daemonProcess->logText();
    }

    // The state syncs and polls; true once the first poll brought a plan
    // and the lists went across.
    bool startSyncing() {
        // The state is told to sync before the client starts, so that it is already listening when
        // the first poll's result comes in.
        state->startSyncingWithDaemon();
        daemon->start();
        return spinUntil([&] { return state->plan().has_value() && state->lastSentLists().has_value(); });
    }

    const Uuid& work() const { return state->lists()[0].id; }

    // Turns the callback into a value with three outcomes: true for a block that was started,
    // false for a command reported as failed, and nullopt when no answer came within spinUntil()'s
    // limit. Callers check has_value() first to keep the last two apart.
    std::optional<bool> startBlock(LockMode lock, BlockDuration duration) {
        std::optional<bool> result;
        state->startBlock({work()}, lock, duration, Date::now(), [&](bool ok) { result = ok; });
        spinUntil([&] { return result.has_value(); });
        return result;
    }

    // The order of these members matters, since they are destroyed from the last to the first. The
    // state goes before the client and the installer, to which it holds plain pointers, and the
    // service process ends before the fake filter and the folder it works with.
    test::TestFolder folder;
    DaemonUnderTest::Paths paths;
    std::unique_ptr<FakeFilterServer> filter;
    std::unique_ptr<DaemonUnderTest> daemonProcess;
    std::unique_ptr<DaemonClient> daemon;
    std::unique_ptr<FilterInstaller> installer;
    std::unique_ptr<AppState> state;
};

TEST_F(AppStateProcessTest, ASoftBlockFillsBlocksFromTheReply) {
    ASSERT_TRUE(startSyncing()) << daemonProcess->logText();
    const auto result = startBlock(LockMode::soft, BlockDuration::timed(30, DurationUnit::minutes));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result) << state->commandFailure().value_or("");
    // Nothing spins between the callback and these checks, so the block must already be in the
    // state when the callback runs.
    ASSERT_EQ(state->blockList().size(), 1u);
    const Block& block = state->blockList()[0];
    EXPECT_EQ(block.duration, BlockDuration::timed(30, DurationUnit::minutes));
    EXPECT_EQ(block.listIDs, std::vector<Uuid>{work()});
    EXPECT_EQ(state->plan()->blocks[0].hosts, std::vector<std::string>{"work.example"});
    EXPECT_EQ(daemon->status().kind(), DaemonStatus::Kind::connected);
}

TEST_F(AppStateProcessTest, ACommandNearThePlanLimitIsAnsweredAndNeverReportedAsFailed) {
    // A block whose one host brings the plan to a few KiB under the limit:
    // the service takes longer over it (some seconds: the frames, the
    // rule, the plan's texts, the save) than a reply time-out of 1 s.
    daemon->replyTimeout = 1s;
    PlannedBlock block = test::blockStartingNow(3600, "Largest");
    // The 8192 bytes left free must hold the rest of the plan's text, such as the block's id, name
    // and dates.
    block.hosts = {std::string(PlanLimits::maxPlanBytes - 8192, 'h')};
    std::optional<DaemonClient::CommandOutcome> outcome;
    const auto sent = std::chrono::steady_clock::now();
    // The command goes straight to the client, without startSyncing(), so no polls or list changes
    // compete with the one large request.
    daemon->command("start block", selectors::startBlockWithBlock, ipc::Json::array({test::blockJson(block)}),
                    [&](DaemonClient::CommandOutcome o) { outcome = std::move(o); });
    // The wait of 120 s is far longer than the reply time-out of 1 s, so an early failure caused
    // by that time-out would show up as an error outcome rather than as a missing one.
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }, 120s)) << daemonProcess->logText();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    const auto* reply = std::get_if<DaemonCommandReply>(&*outcome);
    // gtest evaluates the streamed message only when the assertion fails. That is why
    // std::get<PlatformError> can stand here: with a reply in the variant it would throw.
    ASSERT_NE(reply, nullptr) << std::get<PlatformError>(*outcome).fullDescription() << " after " << took.count()
                              << " ms";
    // A reply that arrives may still carry a refusal, so getting an answer is not enough to show
    // that the block was accepted.
    EXPECT_EQ(reply->refusal, std::nullopt);
    ASSERT_TRUE(reply->plan.has_value());
    ASSERT_EQ(reply->plan->blocks.size(), 1u);
    EXPECT_EQ(reply->plan->blocks[0].id, block.id);
}

TEST_F(AppStateProcessTest, StoppingAHardBlockShowsTheServicesRefusal) {
    ASSERT_TRUE(startSyncing()) << daemonProcess->logText();
    ASSERT_EQ(startBlock(LockMode::hard, BlockDuration::timed(1, DurationUnit::hours)), std::optional<bool>(true));
    ASSERT_EQ(state->blockList().size(), 1u);
    bool done = false;
    // This callback carries no result and says only that the command is over, so the outcome is
    // read from commandFailure() and the block list.
    state->stopBlock(state->blockList()[0].id, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(state->commandFailure(), std::string("A hard block runs to its end."));
    EXPECT_EQ(state->blockList().size(), 1u) << "the block runs on";
}

TEST_F(AppStateProcessTest, ChangedListsReachTheServiceOnce) {
    ASSERT_TRUE(startSyncing()) << daemonProcess->logText();
    ASSERT_EQ(startBlock(LockMode::soft, BlockDuration::forever()), std::optional<bool>(true));
    const std::string accepted = "The daemon runs change lists.";
    // The first acceptance comes from the lists sent by startSyncing(). Waiting for its log line
    // gives the count below a known start of 1.
    ASSERT_TRUE(spinUntil([&] { return countOf(daemonProcess->logText(), accepted) == 1; }));

    // A poll that lands between the edits would send the lists as they
    // are then; keep polls away from the burst and run them by hand below.
    daemon->checkInterval = 600s;
    QSignalSpy refreshes(daemon.get(), &DaemonClient::refreshed);
    // One more refresh is awaited so that a poll already due under the old 1 s interval is over
    // before the edits begin.
    ASSERT_TRUE(spinUntil([&] { return refreshes.count() >= 1; }));

    // This copy gathers the edits, so each setLists() call passes all sites added so far. The last
    // one has work.example plus three more, which gives the 4 hosts awaited below.
    auto lists = state->lists();
    for (const char* site : {"a.example", "b.example", "c.example"}) {
        lists[0].sites.push_back(site);
        state->setLists(lists);
        spinUntil([] { return false; }, 50ms);
    }
    // The block names the list, so the service resolves its new hosts.
    ASSERT_TRUE(spinUntil([&] { return state->plan() && state->plan()->blocks.size() == 1 &&
                                       state->plan()->blocks[0].hosts.size() == 4; }))
        << daemonProcess->logText();
    // Later polls find the lists sent.
    for (int poll = 0; poll < 3; ++poll) {
        const int before = refreshes.count();
        daemon->refresh();
        ASSERT_TRUE(spinUntil([&] { return refreshes.count() > before; }));
    }
    // Gives a surplus send time to reach the log before the count is taken.
    spinUntil([] { return false; }, 200ms);
    // One acceptance for the first sync and one for the whole burst; a send per edit would give 4.
    EXPECT_EQ(countOf(daemonProcess->logText(), accepted), 2u);
}

TEST_F(AppStateProcessTest, AKilledServiceEmptiesThePlanAndARestartedOneConnectsWithinAPoll) {
    ASSERT_TRUE(startSyncing()) << daemonProcess->logText();
    ASSERT_EQ(startBlock(LockMode::soft, BlockDuration::forever()), std::optional<bool>(true));
    // SIGKILL cannot be caught, so the service gets no chance to save on its way out. The block
    // that returns at the end must have been saved earlier.
    daemonProcess->signal(SIGKILL);
    ASSERT_TRUE(daemonProcess->waitForEnd().has_value());

    const auto result = startBlock(LockMode::soft, BlockDuration::forever());
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(state->commandFailure(), std::string(AppState::noAnswerText));
    EXPECT_FALSE(state->plan().has_value());
    EXPECT_TRUE(state->blockList().empty());
    // The status must leave `connected` before the restart. Otherwise the value from before the
    // kill would satisfy the wait for `connected` below at once.
    ASSERT_TRUE(spinUntil([&] { return daemon->status().kind() == DaemonStatus::Kind::notRunning; }));

    startDaemon();
    QSignalSpy refreshes(daemon.get(), &DaemonClient::refreshed);
    ASSERT_TRUE(spinUntil([&] { return daemon->status().kind() == DaemonStatus::Kind::connected; }));
    // The refresh that was under way when the service came back may still
    // fail; the next poll connects.
    EXPECT_LE(refreshes.count(), 2);
    // One block and not two: the second startBlock() failed while the service was down and must
    // leave nothing behind.
    EXPECT_TRUE(spinUntil([&] { return state->blockList().size() == 1; })) << "the saved block comes back";
}

}  // namespace
}  // namespace kestrand
