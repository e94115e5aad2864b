#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <tuple>
#include <thread>

#include <fmt/format.h>

#include "DaemonProcessSupport.h"
#include "FakeFilterServer.h"
#include "daemon/StoredState.h"
#include "daemon/TurnQueue.h"
#include "messages/DaemonCommandReply.h"
#include "messages/DaemonStatusSnapshot.h"
#include "daemon/PlanStore.h"
#include "messages/MessageJson.h"
#include "messages/PlanLimits.h"
#include "messages/Protocol.h"
#include "platform/ipc/ConnectionLimits.h"
#include "platform/ipc/PeerLineLimiter.h"
#include "plan/PlanJson.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DaemonUnderTest;
using test::FakeFilterServer;
using test::TestFolder;
using test::waitUntil;

const std::string lostPlanRefusal = "The background service lost its saved plan, so it cannot take a change now.";

class DaemonProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "The daemon's process tests run it as root (it sets the immutable flag and "
                                      "checks its peers); run the process label as root (CI does).";
        paths = DaemonUnderTest::pathsIn(folder.path());
        fs::create_directories(paths.prefix);
    }

    std::unique_ptr<DaemonUnderTest> startDaemon(std::vector<std::string> arguments = {"--client-requirement", "uid:0",
                                                                                       "--refresh-interval", "0.5"}) {
        auto daemon = std::make_unique<DaemonUnderTest>(paths, std::move(arguments));
        EXPECT_TRUE(daemon->isReady()) << daemon->logText();
        return daemon;
    }

    std::optional<DaemonCommandReply> command(const std::string& selector, const std::string& argument,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto text =
            test::replyText(test::callSocket(paths.socket, selector, ipc::Json::array({argument}), timeout));
        try {
            return daemonCommandReplyFromJson(parseMessage(text), DateForm::iso8601);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::optional<DaemonStatusSnapshot> status(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto text =
            test::replyText(test::callSocket(paths.socket, selectors::readStatusWithReply, ipc::Json::array(), timeout));
        try {
            return daemonStatusSnapshotFromJson(parseMessage(text), DateForm::iso8601);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    FilterHealth health() {
        const auto snapshot = status();
        return snapshot ? snapshot->filterHealth : FilterHealth::unknown;
    }
    fs::path stateFile() const { return paths.stateDir / "state.json"; }

    TestFolder folder;
    DaemonUnderTest::Paths paths;
};

std::vector<std::int64_t> revisionsOf(const std::vector<FakeFilterServer::Push>& pushes) {
    std::vector<std::int64_t> revisions;
    for (const auto& push : pushes) revisions.push_back(push.revision.value_or(-1));
    return revisions;
}

bool holdsBlock(const BlockPlan& plan, const Uuid& id) {
    return std::any_of(plan.blocks.begin(), plan.blocks.end(), [&](const PlannedBlock& b) { return b.id == id; });
}

TEST_F(DaemonProcessTest, StartsABlockSavesItPushesItAndKeepsItAcrossAKill) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon();
    ASSERT_TRUE(waitUntil([&] { return !filter.pushes().empty(); }));

    const PlannedBlock block = test::blockStartingNow(3600);
    const auto reply = command(selectors::startBlockWithBlock, test::blockJson(block));
    ASSERT_TRUE(reply.has_value()) << daemon->logText();
    EXPECT_EQ(reply->refusal, std::nullopt);
    ASSERT_TRUE(reply->plan.has_value());
    EXPECT_TRUE(holdsBlock(*reply->plan, block.id));

    struct stat info {};
    ASSERT_EQ(::stat(stateFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    std::ifstream file(stateFile());
    const auto saved = storedStateFromJson(nlohmann::json::parse(file));
    EXPECT_TRUE(holdsBlock(saved.plan, block.id));

    // Revision 1 for the empty plan, then 2 for the plan with the block,
    // pushed again at each refresh.
    ASSERT_TRUE(waitUntil([&] { return filter.pushes().size() >= 4 && holdsBlock(filter.pushes().back().plan, block.id); }));
    auto revisions = revisionsOf(filter.pushes());
    const auto firstTwo = std::find(revisions.begin(), revisions.end(), 2);
    ASSERT_NE(firstTwo, revisions.end());
    EXPECT_TRUE(std::all_of(revisions.begin(), firstTwo, [](auto r) { return r == 1; }));
    EXPECT_TRUE(std::all_of(firstTwo, revisions.end(), [](auto r) { return r == 2; }));
    EXPECT_TRUE(waitUntil([&] { return health() == FilterHealth::enforcing; }));

    // Killed without warning: the next process has the plan and numbers
    // its pushes from 1 again.
    daemon->signal(SIGKILL);
    ASSERT_TRUE(daemon->waitForEnd().has_value());
    // Once the filter has seen the connection end, it has read every push
    // the killed process sent.
    ASSERT_TRUE(waitUntil([&] { return filter.subscriberCount() == 0; }));
    const std::size_t before = filter.pushes().size();
    auto again = startDaemon();
    const auto snapshot = status();
    ASSERT_TRUE(snapshot.has_value() && snapshot->plan.has_value());
    EXPECT_TRUE(holdsBlock(*snapshot->plan, block.id));
    ASSERT_TRUE(waitUntil([&] { return filter.pushes().size() > before; }));
    const auto after = filter.pushes()[before];
    EXPECT_EQ(after.revision, 1);
    EXPECT_TRUE(holdsBlock(after.plan, block.id));
}

TEST_F(DaemonProcessTest, AHardBlockInTheFiltersCopyOutlivesAnOlderStateFile) {
    // The state file lost the last change (a save that failed before a
    // kill); the filter holds it.
    const PlannedBlock soft = test::blockStartingNow(3600, "Older");
    PlannedBlock hard = test::blockStartingNow(7200, "Newer");
    hard.hard = true;
    StoredState older;
    older.plan.blocks = {soft};
    fs::create_directories(paths.stateDir);
    fs::permissions(paths.stateDir, fs::perms::owner_all);
    std::ofstream(stateFile()) << encodeState(older);
    BlockPlan copy;
    copy.blocks = {soft, hard};
    FakeFilterServer filter(paths.filterSocket, FakeFilterServer::Mode::answer, copy);
    auto daemon = startDaemon();

    ASSERT_TRUE(waitUntil([&] { return !filter.pushes().empty(); })) << daemon->logText();
    const auto first = filter.pushes().front();
    EXPECT_EQ(first.revision, 1);
    EXPECT_TRUE(holdsBlock(first.plan, hard.id));
    EXPECT_TRUE(holdsBlock(first.plan, soft.id));
    const auto snapshot = status();
    ASSERT_TRUE(snapshot && snapshot->plan);
    EXPECT_TRUE(holdsBlock(*snapshot->plan, hard.id));
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream file(stateFile());
        try {
            return holdsBlock(storedStateFromJson(nlohmann::json::parse(file)).plan, hard.id);
        } catch (const std::exception&) {
            return false;
        }
    }));
    // Still hard: the person cannot stop it.
    const auto stop = command(selectors::stopBlockWithId, hard.id.text());
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->refusal, "A hard block runs to its end.");
}

// Whether the plan keeps the hard block and the running range of the hard
// schedule (as the schedule itself or as the block that holds its range).
bool keepsHardLocks(const BlockPlan& plan, const Uuid& block, const Uuid& schedule) {
    const bool scheduleKept =
        std::any_of(plan.blocks.begin(), plan.blocks.end(),
                    [&](const PlannedBlock& b) { return b.hard && b.heldScheduleID == schedule; }) ||
        std::any_of(plan.schedules.begin(), plan.schedules.end(),
                    [&](const PlannedSchedule& s) { return s.id == schedule && s.hard && s.isOn; });
    return holdsBlock(plan, block) && scheduleKept;
}

TEST_F(DaemonProcessTest, NoStartOrderEndsAHardLockOfTheFiltersCopy) {
    // The state file is older than the filter's copy (restored from a
    // backup): it lacks the running hard block and hard schedule. Whatever
    // the filter does while the service starts, both stay in force.
    const PlannedBlock soft = test::blockStartingNow(3600, "Older");
    PlannedBlock hard = test::blockStartingNow(7200, "Newer");
    hard.hard = true;
    hard.hosts = {"newer.example"};
    PlannedSchedule schedule;
    schedule.id = Uuid::random();
    schedule.name = "Every day";
    schedule.hard = true;
    schedule.isOn = true;
    schedule.times = WeeklyTimes{{1, 2, 3, 4, 5, 6, 7}, {{0, 0}}};  // all day, every day
    schedule.hosts = {"scheduled.example"};
    BlockPlan copy;
    copy.blocks = {soft, hard};
    copy.schedules = {schedule};

    using Filter = std::unique_ptr<FakeFilterServer>;
    const auto filterWith = [&](FakeFilterServer::Mode mode) {
        return std::make_unique<FakeFilterServer>(paths.filterSocket, mode, copy);
    };
    struct Case {
        const char* name;
        // Runs while the service starts; gives the filter that is up at the
        // end (with the pushes of the ones before in `earlier`).
        std::function<Filter(const std::function<std::unique_ptr<DaemonUnderTest>()>& start,
                             std::vector<FakeFilterServer::Push>& earlier)>
            run;
        std::vector<std::string> arguments;
    };
    const std::vector<std::string> standard{"--client-requirement", "uid:0", "--refresh-interval", "0.5"};
    std::unique_ptr<DaemonUnderTest> daemon;
    const Case cases[] = {
        {"down at the start and up 3 s later",
         [&](const auto& start, auto&) {
             const auto at = std::chrono::steady_clock::now();
             daemon = start();
             std::this_thread::sleep_until(at + 3s);
             return filterWith(FakeFilterServer::Mode::answer);
         },
         standard},
        {"frozen at the start for three read time-outs",
         [&](const auto& start, auto& earlier) {
             Filter filter = filterWith(FakeFilterServer::Mode::silent);
             const auto at = std::chrono::steady_clock::now();
             daemon = start();
             std::this_thread::sleep_until(at + 3s);
             earlier = filter->pushes();
             filter->setMode(FakeFilterServer::Mode::answer);
             return filter;
         },
         {"--client-requirement", "uid:0", "--refresh-interval", "0.5", "--read-timeout", "1"}},
        {"killed 20 ms after the start and back 1 s later",
         [&](const auto& start, auto& earlier) {
             Filter filter = filterWith(FakeFilterServer::Mode::silent);
             std::thread killer([&] {
                 std::this_thread::sleep_for(20ms);
                 filter->stop();
             });
             daemon = start();
             killer.join();
             earlier = filter->pushes();
             std::this_thread::sleep_for(1s);
             return filterWith(FakeFilterServer::Mode::answer);
         },
         standard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.reset();
        fs::remove_all(paths.stateDir);
        fs::create_directories(paths.stateDir);
        fs::permissions(paths.stateDir, fs::perms::owner_all);
        StoredState older;
        older.plan.blocks = {soft};
        std::ofstream(stateFile()) << encodeState(older);

        std::vector<FakeFilterServer::Push> earlier;
        Filter filter = c.run([&] { return startDaemon(c.arguments); }, earlier);
        ASSERT_TRUE(waitUntil([&] { return filter->pushes().size() >= 2; })) << daemon->logText();
        // Nothing that reached the filter, before or after, lacks them.
        std::vector<FakeFilterServer::Push> pushes = earlier;
        for (const auto& push : filter->pushes()) pushes.push_back(push);
        for (const auto& push : pushes) {
            EXPECT_TRUE(keepsHardLocks(push.plan, hard.id, schedule.id)) << "revision " << push.revision.value_or(-1);
        }
        const auto snapshot = status();
        ASSERT_TRUE(snapshot && snapshot->plan);
        EXPECT_TRUE(keepsHardLocks(*snapshot->plan, hard.id, schedule.id));
        EXPECT_TRUE(waitUntil([&] {
            std::ifstream file(stateFile());
            try {
                return keepsHardLocks(storedStateFromJson(nlohmann::json::parse(file)).plan, hard.id, schedule.id);
            } catch (const std::exception&) {
                return false;
            }
        }));
        const auto stop = command(selectors::stopBlockWithId, hard.id.text());
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->refusal, "A hard block runs to its end.");
        daemon.reset();
    }
}

TEST_F(DaemonProcessTest, ADamagedStateFileIsTakenBackFromTheFiltersCopy) {
    fs::create_directories(paths.stateDir);
    fs::permissions(paths.stateDir, fs::perms::owner_all);
    std::ofstream(stateFile()) << "{\"version\":1,\"plan\":";
    FakeFilterServer filter(paths.filterSocket, FakeFilterServer::Mode::answer);
    auto daemon = startDaemon();

    const auto refused = command(selectors::startBlockWithBlock, test::blockJson(test::blockStartingNow(600)));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, (DaemonCommandReply{std::nullopt, std::nullopt, lostPlanRefusal}));
    ASSERT_TRUE(waitUntil([&] {
        const auto s = status();
        return s && s->damage && s->damage->recoveryProblem == "The network filter has no copy of the plan.";
    })) << daemon->logText();
    EXPECT_EQ(status()->filterHealth, FilterHealth::unknown);
    EXPECT_TRUE(filter.pushes().empty());

    BlockPlan copy;
    copy.blocks = {test::blockStartingNow(3600, "Kept")};
    filter.setCopy(copy);
    ASSERT_TRUE(waitUntil([&] {
        const auto s = status();
        return s && !s->damage && s->plan && holdsBlock(*s->plan, copy.blocks[0].id);
    })) << daemon->logText();

    // The service may still be saving the recovered plan: its temporary
    // file comes and goes, so wait for the folder to settle.
    std::vector<std::string> setAside;
    ASSERT_TRUE(waitUntil([&] {
        setAside.clear();
        for (const auto& entry : fs::directory_iterator(paths.stateDir)) {
            const auto name = entry.path().filename().string();
            if (name != "state.json" && name != "details.json") setAside.push_back(name);
        }
        return setAside.size() == 1;
    })) << setAside.size() << " files beside state.json";
    EXPECT_EQ(setAside[0].rfind("state.json.broken-", 0), 0u);
    EXPECT_EQ(setAside[0].size(), std::string("state.json.broken-20261215T051310Z").size());
    std::ifstream kept(paths.stateDir / setAside[0]);
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{\"version\":1,\"plan\":");

    const auto accepted = command(selectors::startBlockWithBlock, test::blockJson(test::blockStartingNow(600)));
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->refusal, std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return !filter.pushes().empty(); }));
}

// The administrator's way out, exactly as the README gives it, with the
// installed paths replaced by the test's:
//   mkdir -p /var/lib/kestrand-set-aside
//   mv /var/lib/kestrand/state.json* /var/lib/kestrand-set-aside/
//   systemctl restart studio.velno.Kestrand.daemon
TEST_F(DaemonProcessTest, TheReadmesRecoveryGivesAnEmptyPlan) {
    struct Case {
        const char* name;
        std::string stateText;
    };
    const Case cases[] = {
        {"unreadable", "{\"version\":1,\"plan\":"},
        {"newer version", R"({"version":2,"plan":{"blocks":[],"schedules":[]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(paths.stateDir);
        fs::create_directories(paths.stateDir);
        fs::permissions(paths.stateDir, fs::perms::owner_all);
        std::ofstream(stateFile()) << c.stateText;
        // The filter holds no copy: the service cannot recover by itself.
        FakeFilterServer filter(paths.filterSocket, FakeFilterServer::Mode::answer);
        {
            auto daemon = startDaemon();
            const auto refused = command(selectors::startBlockWithBlock, test::blockJson(test::blockStartingNow(600)));
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(refused->refusal, lostPlanRefusal);
            // A restart alone does not help: the file moved aside keeps it damaged.
            daemon.reset();
            auto again = startDaemon();
            const auto still = command(selectors::startBlockWithBlock, test::blockJson(test::blockStartingNow(600)));
            ASSERT_TRUE(still.has_value());
            EXPECT_EQ(still->refusal, lostPlanRefusal);
        }
        const fs::path outside = folder.path() / "kestrand-set-aside";
        const std::string commands = "mkdir -p '" + outside.string() + "' && mv '" + paths.stateDir.string() +
                                     "'/state.json* '" + outside.string() + "/'";
        ASSERT_EQ(std::system(commands.c_str()), 0) << commands;
        auto restarted = startDaemon();
        const auto snapshot = status();
        ASSERT_TRUE(snapshot.has_value()) << restarted->logText();
        EXPECT_EQ(snapshot->damage, std::nullopt);
        ASSERT_TRUE(snapshot->plan.has_value());
        EXPECT_EQ(*snapshot->plan, BlockPlan{});
        const PlannedBlock block = test::blockStartingNow(600);
        const auto accepted = command(selectors::startBlockWithBlock, test::blockJson(block));
        ASSERT_TRUE(accepted.has_value());
        EXPECT_EQ(accepted->refusal, std::nullopt);
        EXPECT_TRUE(waitUntil([&] { return !filter.pushes().empty() && holdsBlock(filter.pushes().back().plan, block.id); }));
        // The damaged file is kept where the administrator put it.
        std::size_t moved = 0;
        for (const auto& entry : fs::directory_iterator(outside)) moved += entry.path().filename().string().starts_with("state.json.") ? 1 : 0;
        EXPECT_EQ(moved, 1u);
        fs::remove_all(outside);
    }
}

// A plan of one block whose one host makes its size, as the limit counts
// it, exactly `size`.
BlockPlan planOfSize(std::size_t size) {
    BlockPlan plan;
    plan.blocks = {test::blockStartingNow(3600, "Largest")};
    plan.blocks[0].hosts = {""};
    const auto measured = [&] {
        return std::max(nlohmann::json(messageText(toJson(plan, DateForm::number))).dump().size(),
                        nlohmann::json(messageText(toJson(plan, DateForm::iso8601))).dump().size());
    };
    plan.blocks[0].hosts = {std::string(size - measured(), 'h')};
    return plan;
}

TEST_F(DaemonProcessTest, TheLargestAcceptedPlanIsPushedAndTakenBackWhole) {
    FakeFilterServer filter(paths.filterSocket);
    // The standard refresh interval: a look every half second would save and
    // push the largest plan over and over. Reading 48 MiB back may take the
    // fake filter on a loaded machine longer than the installed 5 s.
    const std::vector<std::string> arguments{"--client-requirement", "uid:0", "--read-timeout", "60"};
    auto daemon = startDaemon(arguments);
    // One byte over the limit: refused, the plan stays empty.
    const BlockPlan over = planOfSize(PlanLimits::maxPlanBytes + 1);
    // A plan this large takes its time on a loaded machine: generous bounds.
    constexpr auto patient = std::chrono::seconds(60);
    const auto refused = command(selectors::startBlockWithBlock, test::blockJson(over.blocks[0]), patient);
    ASSERT_TRUE(refused.has_value()) << daemon->logText();
    EXPECT_EQ(refused->refusal, PlanStore::planTooLarge);
    EXPECT_EQ(refused->plan, BlockPlan{});

    const BlockPlan largest = planOfSize(PlanLimits::maxPlanBytes);
    const auto accepted = command(selectors::startBlockWithBlock, test::blockJson(largest.blocks[0]), patient);
    ASSERT_TRUE(accepted.has_value()) << daemon->logText();
    ASSERT_EQ(accepted->refusal, std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
        const auto pushes = filter.pushes();
        return !pushes.empty() && pushes.back().plan.blocks.size() == 1;
    }, patient)) << daemon->logText();
    const BlockPlan pushed = filter.pushes().back().plan;
    EXPECT_EQ(pushed.blocks[0].hosts, largest.blocks[0].hosts);

    // The service loses its file; the filter's copy is the largest plan,
    // and it comes back whole.
    daemon->signal(SIGKILL);
    ASSERT_TRUE(daemon->waitForEnd().has_value());
    std::ofstream(stateFile(), std::ios::trunc) << "damaged";
    filter.setCopy(pushed);
    auto again = startDaemon(arguments);
    ASSERT_TRUE(waitUntil([&] {
        const auto s = status(patient);
        return s && !s->damage && s->plan && s->plan->blocks.size() == 1;
    }, patient)) << again->logText();
    const auto taken = status(patient);
    ASSERT_TRUE(taken.has_value() && taken->plan.has_value());
    EXPECT_EQ(taken->plan->blocks[0].hosts, largest.blocks[0].hosts);
    EXPECT_EQ(again->logText().find("4101"), std::string::npos);
}

TEST_F(DaemonProcessTest, ASilentFilterIsAwaitedFirstAndNotReachableAfterTheGraceTime) {
    FakeFilterServer filter(paths.filterSocket, FakeFilterServer::Mode::silent);
    const auto started = std::chrono::steady_clock::now();
    auto daemon = startDaemon({"--client-requirement", "uid:0", "--refresh-interval", "1"});
    // A filter that never answers never gives its copy: the service asks
    // for it again and again and pushes nothing over it.
    ASSERT_TRUE(waitUntil([&] { return filter.readCount() >= 2; }));
    // The first no-answer is recorded about 20 s after the first read and
    // counts as unreachable 45 s later; until then the plan waits for it.
    std::this_thread::sleep_until(started + 30s);
    EXPECT_EQ(health(), FilterHealth::waitingForCopy);
    std::this_thread::sleep_until(started + 58s);
    EXPECT_EQ(health(), FilterHealth::waitingForCopy);
    EXPECT_TRUE(waitUntil([&] { return health() == FilterHealth::notReachable; }, 30s)) << daemon->logText();
    EXPECT_NE(daemon->logText().find("The filter gives no reply to a read of its copy."), std::string::npos);
    EXPECT_TRUE(filter.pushes().empty());
}

TEST_F(DaemonProcessTest, AFilterThatRefusesThePlanIsBehind) {
    FakeFilterServer filter(paths.filterSocket, FakeFilterServer::Mode::refuse);
    auto daemon = startDaemon();
    EXPECT_TRUE(waitUntil([&] { return health() == FilterHealth::behind; })) << daemon->logText();
    EXPECT_NE(daemon->logText().find("The filter refuses the plan: The test refuses it."), std::string::npos);
    filter.setMode(FakeFilterServer::Mode::answer);
    EXPECT_TRUE(waitUntil([&] { return health() == FilterHealth::enforcing; }));
}

TEST_F(DaemonProcessTest, AFilterThatRestartsIsSubscribedAgain) {
    auto filter = std::make_unique<FakeFilterServer>(paths.filterSocket);
    auto daemon = startDaemon();
    ASSERT_TRUE(waitUntil([&] { return filter->subscriberCount() == 1; }));

    // The filter goes away and comes back on the same socket.
    filter->stop();
    filter = std::make_unique<FakeFilterServer>(paths.filterSocket);
    ASSERT_TRUE(waitUntil([&] { return filter->subscriberCount() == 1; })) << daemon->logText();
    EXPECT_TRUE(waitUntil([&] { return health() == FilterHealth::enforcing; }));
    // Drop reports reach the service again; it stays up with them.
    EXPECT_EQ(filter->sendDrop(FilterBlockEvent{"example.com", "/usr/bin/firefox"}), 1u);
    EXPECT_TRUE(test::callSocket(paths.socket, selectors::pingWithReply, ipc::Json::array()).ok());
    EXPECT_TRUE(daemon->isAlive());
}

TEST_F(DaemonProcessTest, ExitsWithZeroWhenItsExecutableIsReplaced) {
    const fs::path copy = folder.path() / "libexec" / "kestrand-daemon";
    fs::create_directories(copy.parent_path());
    fs::copy_file(KESTRAND_DAEMON_PROGRAM, copy);
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = std::make_unique<DaemonUnderTest>(
        paths, std::vector<std::string>{"--client-requirement", "uid:0", "--update-interval", "0.3"}, copy.string());
    ASSERT_TRUE(daemon->isReady()) << daemon->logText();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(daemon->isAlive()) << "it must not exit while its executable is unchanged";

    // A new build: a different file moved into place, as a package update does.
    const fs::path next = copy.string() + ".new";
    fs::copy_file(KESTRAND_DAEMON_PROGRAM, next);
    std::ofstream(next, std::ios::app) << "another build";
    fs::rename(next, copy);
    const auto status = daemon->waitForEnd(10s);
    ASSERT_TRUE(status.has_value()) << daemon->logText();
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(daemon->logText().find("A new daemon executable is on disk."), std::string::npos);
}

TEST_F(DaemonProcessTest, StopsCleanlyOnTerm) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon();
    daemon->signal(SIGTERM);
    const auto status = daemon->waitForEnd();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(fs::exists(paths.socket));
}

// The prefix plays the install: its bin/kestrand is the test client, so a
// command from it comes from "the app" and records the prefix.
class DaemonPrefixTest : public DaemonProcessTest {
protected:
    void SetUp() override {
        DaemonProcessTest::SetUp();
        fs::create_directories(paths.prefix / "bin");
        fs::create_directories(paths.prefix / "share/kestrand/info");
        app = paths.prefix / "bin/kestrand";
        fs::copy_file(KESTRAND_DAEMON_TEST_CLIENT, app);
        fs::permissions(app, fs::perms(0755));
        std::ofstream(paths.prefix / "share/kestrand/info/kestrand.json")
            << R"({"CFBundleIdentifier":"studio.velno.Kestrand"})";
    }

    nlohmann::json asApp(const std::string& selector, const std::optional<std::string>& argument = std::nullopt,
                         const std::optional<uid_t> uid = std::nullopt, const std::string& program = "") {
        std::vector<std::string> arguments{"--socket", paths.socket, "--selector", selector};
        if (argument) arguments.insert(arguments.end(), {"--arg", *argument});
        if (uid) arguments.insert(arguments.end(), {"--uid", std::to_string(*uid)});
        const auto line = test::runClient(arguments, program.empty() ? app.string() : program);
        return nlohmann::json::parse(line, nullptr, false);
    }

    fs::path app;
};

TEST_F(DaemonPrefixTest, LocksThePrefixWhileABlockRunsAndUnlocksItAfter) {
    FakeFilterServer filter(paths.filterSocket);
    // The installed requirement: only this prefix's app may talk.
    auto daemon = startDaemon({"--refresh-interval", "0.5"});
    ASSERT_TRUE(daemon->isReady());

    const PlannedBlock block = test::blockStartingNow(3600);
    const auto started = asApp(selectors::startBlockWithBlock, test::blockJson(block));
    ASSERT_EQ(started.value("ok", false), true) << started.dump() << daemon->logText();
    const auto reply = daemonCommandReplyFromJson(parseMessage(started["res"][0].get<std::string>()), DateForm::iso8601);
    EXPECT_EQ(reply.refusal, std::nullopt);

    EXPECT_TRUE(waitUntil([&] { return test::isImmutable(app) && test::isImmutable(paths.prefix / "share/kestrand/info"); }))
        << daemon->logText();
    std::ifstream file(stateFile());
    EXPECT_EQ(storedStateFromJson(nlohmann::json::parse(file)).appBundlePath, paths.prefix.string());

    const auto stopped = asApp(selectors::stopBlockWithId, block.id.text());
    ASSERT_EQ(stopped.value("ok", false), true) << stopped.dump();
    EXPECT_TRUE(waitUntil([&] { return !test::isImmutable(app) && !test::isImmutable(paths.prefix); }))
        << daemon->logText();
}

TEST_F(DaemonPrefixTest, RefusesPeersOfAnotherExecutableOrUser) {
    FakeFilterServer filter(paths.filterSocket);
    {
        // Installed requirement: the test itself is not the app.
        auto daemon = startDaemon({});
        const auto refused = test::callSocket(paths.socket, selectors::pingWithReply, ipc::Json::array());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, ipc::CallError::refused);
        // A copy of the app elsewhere is not the app either.
        const fs::path copy = folder.path() / "kestrand";
        fs::copy_file(app, copy);
        EXPECT_EQ(asApp(selectors::pingWithReply, std::nullopt, std::nullopt, copy.string()).value("code", 0), 4102);
        EXPECT_EQ(asApp(selectors::pingWithReply).value("ok", false), true);
        EXPECT_TRUE(daemon->isAlive());
    }
    {
        auto daemon = startDaemon({"--client-requirement", "uid:0"});
        ASSERT_TRUE(daemon->isReady());
        EXPECT_EQ(asApp(selectors::pingWithReply, std::nullopt, 65534).value("code", 0), 4102);
        EXPECT_EQ(asApp(selectors::pingWithReply).value("ok", false), true);
        EXPECT_TRUE(daemon->isAlive());
    }
}

// MARK: - Hostile peers

int connectRaw(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string frame(const std::string& payload) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    std::string bytes{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                      static_cast<char>(size)};
    return bytes + payload;
}

TEST_F(DaemonProcessTest, HostileFramesLeaveTheServiceServing) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon();
    const PlannedBlock block = test::blockStartingNow(3600);
    ASSERT_TRUE(command(selectors::startBlockWithBlock, test::blockJson(block)).has_value());

    const std::string hello = frame(R"({"t":"hello","protocol":"KestrandDaemonProtocol","v":1})");
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::vector<std::string> attacks = {
        std::string("\xff\xff\xff\xff", 4) + "x",
        frame("not json at all"),
        frame(R"({"t":"call","id":1,"m":"pingWithReply:","args":[]})"),
        frame(R"({"t":"hello","protocol":"SomethingElse","v":1})"),
        hello + frame(deep),
        hello + frame(R"({"t":"call","id":1,"m":"startBlockWithBlock:reply:","args":[")" +
                      std::string(50000, '[') + std::string(50000, ']') + R"("]})"),
        hello + frame(R"({"t":"call","id":2,"m":"startBlockWithBlock:reply:","args":[{"id":5}]})"),
        hello + frame(R"({"t":"call","id":3,"m":"changeListsWithLists:reply:","args":["[{\"id\":\"x\"}]"]})"),
        hello + frame(R"({"t":"call","id":4,"m":"stopBlockWithId:reply:","args":[null, 1, 2]})"),
        hello + frame(R"({"t":"call","id":5,"m":"noSuchSelector:","args":[]})"),
        hello + frame(R"({"t":"event","m":"didBlockWithEvent:","args":["{}"]})"),
        hello + std::string("\x00\x00\x10", 3),
        hello + frame(std::string("\xc3\x28\xa0\xa1", 4)),
    };
    for (const auto& attack : attacks) {
        const int fd = connectRaw(paths.socket);
        ASSERT_GE(fd, 0);
        ::send(fd, attack.data(), attack.size(), MSG_NOSIGNAL);
        char buffer[512];
        ::shutdown(fd, SHUT_WR);
        ::recv(fd, buffer, sizeof buffer, 0);
        ::close(fd);
    }
    ASSERT_TRUE(daemon->isAlive()) << daemon->logText();
    const auto snapshot = status();
    ASSERT_TRUE(snapshot.has_value() && snapshot->plan.has_value());
    ASSERT_EQ(snapshot->plan->blocks.size(), 1u);
    EXPECT_EQ(snapshot->plan->blocks[0].id, block.id);
}

// The output and exit status of a program run with `arguments`.
std::pair<std::string, int> runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line = "'" + program + "'";
    for (const auto& argument : arguments) line += " '" + argument + "'";
    line += " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return {"", -1};
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(ProgramHelp, BothRootProgramsPrintTheirUsageAndExitZero) {
    const struct {
        const char* program;
        const char* usage;
    } cases[] = {
        {KESTRAND_DAEMON_PROGRAM, "usage: kestrand-daemon "},
        {KESTRAND_FILTER_PROGRAM, "usage: kestrand-filter "},
    };
    for (const auto& c : cases) {
        const auto [output, status] = runProgram(c.program, {"--help"});
        EXPECT_EQ(status, 0) << c.program << "\n" << output;
        // The usage and nothing else: no start line, nothing started.
        EXPECT_EQ(output.rfind(c.usage, 0), 0u) << output;
        EXPECT_EQ(output.find("starts"), std::string::npos) << output;
    }
}

TEST_F(DaemonProcessTest, ASocketFolderOthersMayWriteToIsRefused) {
    const fs::path open = folder.path() / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms(0777));
    paths.socket = (open / "daemon.socket").string();
    FakeFilterServer filter(paths.filterSocket);
    DaemonUnderTest daemon(paths, {"--client-requirement", "uid:0"});
    EXPECT_FALSE(daemon.isReady());
    const auto status = daemon.waitForEnd();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(daemon.logText().find("Cannot listen in " + open.string()), std::string::npos) << daemon.logText();
    EXPECT_FALSE(fs::exists(paths.socket));
}

TEST_F(DaemonProcessTest, ASocketFolderRemovedWhileRunningIsMadeAgainAtTheNextLook) {
    const fs::path run = folder.path() / "run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms(0755));
    paths.socket = (run / "daemon.socket").string();
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon();
    ASSERT_TRUE(test::callSocket(paths.socket, selectors::pingWithReply, ipc::Json::array()).ok());

    fs::remove_all(run);
    EXPECT_TRUE(waitUntil([&] { return test::callSocket(paths.socket, selectors::pingWithReply, ipc::Json::array(), 500ms).ok(); },
                          10s))
        << daemon->logText();
    struct stat info {};
    ASSERT_EQ(::stat(run.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_NE(daemon->logText().find("The daemon makes its socket " + paths.socket + " again."), std::string::npos);
    // Commands reach it again, and a socket that stays is not made twice.
    const PlannedBlock block = test::blockStartingNow(600);
    const auto reply = command(selectors::startBlockWithBlock, test::blockJson(block));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->refusal, std::nullopt);
    std::this_thread::sleep_for(1s);
    const std::string log = daemon->logText();
    const std::string made = "The daemon makes its socket";
    EXPECT_EQ(log.find(made, log.find(made) + made.size()), std::string::npos);
}

std::size_t openDescriptors(pid_t pid) {
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        ++count;
    }
    return count;
}

TEST_F(DaemonPrefixTest, AFloodFromOneAccountLeavesRootAndTheConsoleUserServed) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon({"--client-requirement", "any"});
    ASSERT_TRUE(daemon->isReady());
    const std::size_t before = openDescriptors(daemon->pid());
    // Another account opens 200 connections, says hello on each and then
    // stays silent, holding them.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string hello = frame(R"({"t":"hello","protocol":"KestrandDaemonProtocol","v":1})");
    const pid_t flood = ::fork();
    if (flood == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        for (int i = 0; i < 200; ++i) {
            const int fd = connectRaw(paths.socket);
            if (fd >= 0) ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        }
        char done = 'x';
        if (::write(ready[1], &done, 1) != 1) ::_exit(4);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);

    // Root, and the console user's app, are still served.
    EXPECT_TRUE(test::callSocket(paths.socket, selectors::pingWithReply, ipc::Json::array()).ok()) << daemon->logText();
    EXPECT_EQ(asApp(selectors::pingWithReply, std::nullopt, 1000).value("ok", false), true) << daemon->logText();
    // The flood holds no more than the per-user cap of descriptors.
    EXPECT_LE(openDescriptors(daemon->pid()), before + 32 + 4);
    EXPECT_TRUE(waitUntil([&] {
        return daemon->logText().find("of user 65534 opens more than 32 connections") != std::string::npos;
    })) << daemon->logText();
    ::kill(flood, SIGKILL);
    ::waitpid(flood, nullptr, 0);
}

// kestrand_frame_flood run as another account, its output in a file.
class FloodRun {
public:
    FloodRun(const std::string& socket, const std::string& protocol, const std::string& selector,
             std::size_t connections, std::size_t bytes, uid_t uid, fs::path output, const std::string& kind)
        : FloodRun({KESTRAND_FRAME_FLOOD, socket, protocol, selector, std::to_string(connections),
                    std::to_string(bytes), kind},
                   uid, std::move(output)) {}
    // Any program, as `uid`.
    FloodRun(const std::vector<std::string>& arguments, uid_t uid, fs::path output) : output_(std::move(output)) {
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int file = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (file < 0 || ::dup2(file, 1) < 0 || ::dup2(file, 2) < 0) ::_exit(126);
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (file >= 0) ::close(file);
    }
    ~FloodRun() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FloodRun(const FloodRun&) = delete;
    FloodRun& operator=(const FloodRun&) = delete;

    std::string output() const {
        std::ifstream in(output_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool isRunning() {
        if (status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = status;
        return false;
    }
    std::optional<int> status() const { return status_; }

private:
    fs::path output_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The peak resident size of a process, for the flood rows' output (the
// figure is measured, not asserted).
std::string peakResidentSize(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return line;
    }
    return "VmHWM: unknown";
}

// One account fills its 32 connections with a frame of the largest size
// each, all at once. Root's calls are answered throughout, on new
// connections, and a block that ends during the flood leaves the filter
// at the next look; the account's calls are answered too, in turn.
TEST_F(DaemonPrefixTest, AFloodOfLargeFramesFromOneAccountHoldsUpNeitherRootNorThePlan) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon({"--client-requirement", "any", "--refresh-interval", "0.5"});
    ASSERT_TRUE(daemon->isReady());
    const auto blockEnds = std::chrono::steady_clock::now() + 2s;
    const PlannedBlock block = test::blockStartingNow(2);
    const auto started = command(selectors::startBlockWithBlock, test::blockJson(block));
    ASSERT_TRUE(started.has_value() && !started->refusal) << daemon->logText();

    FloodRun flood(paths.socket, "KestrandDaemonProtocol", selectors::startBlockWithBlock, 32,
                   PlanLimits::maxFrameBytes, 65534, folder.path() / "flood.log", "hosts");
    ASSERT_TRUE(waitUntil([&] { return flood.output().find("welcomed 32") != std::string::npos; }))
        << flood.output();
    // A hang is told from an answer with room to spare for a busy machine;
    // a stalled service took tens of seconds.
    const auto noHang = 3s;
    std::chrono::steady_clock::duration slowest{};
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (flood.isRunning() && std::chrono::steady_clock::now() < deadline) {
        const auto asked = std::chrono::steady_clock::now();
        const auto ping = test::callSocket(paths.socket, selectors::pingWithReply, ipc::Json::array(), noHang);
        const auto took = std::chrono::steady_clock::now() - asked;
        slowest = std::max(slowest, took);
        EXPECT_TRUE(ping.ok()) << "a ping after " << std::chrono::duration_cast<std::chrono::milliseconds>(asked - blockEnds + 2s).count() << " ms";
        std::this_thread::sleep_for(100ms);
    }
    const auto floodEnded = std::chrono::steady_clock::now();
    EXPECT_FALSE(flood.isRunning()) << "the flood is not answered in time: " << flood.output();
    EXPECT_EQ(flood.status().value_or(-1), 0) << flood.output();
    EXPECT_GT(floodEnded, blockEnds) << "the flood ended before the block did, so the row shows nothing";

    const auto pushes = filter.pushes();
    const auto ended = std::find_if(pushes.begin(), pushes.end(), [&](const FakeFilterServer::Push& push) {
        return push.at > blockEnds - 1s && !holdsBlock(push.plan, block.id);
    });
    ASSERT_NE(ended, pushes.end()) << "the block's end never reached the filter";
    EXPECT_LT(ended->at - blockEnds, noHang);
    std::cout << "slowest ping " << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
              << " ms, block end pushed after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(ended->at - blockEnds).count()
              << " ms, service " << peakResidentSize(daemon->pid()) << "\n";
}

// How long the rows of accounts that hold slow frames last: short in CI;
// KESTRAND_ROOM_ROW_SECONDS=300 runs them as the attack was tried.
unsigned roomRowSeconds() {
    const char* seconds = std::getenv("KESTRAND_ROOM_ROW_SECONDS");
    return seconds ? static_cast<unsigned>(std::stoul(seconds)) : 25u;
}

// Two accounts each hold the head of a frame of the largest size on every
// connection they may open but a few, then one byte a second, and one of
// them heads of 1 MiB as well; whenever the service closes one, it
// connects again at once. Meanwhile the desktop user's app, each second,
// pings on a new connection and reads the status and changes a 1.6 MiB
// list on the connection it opened first: every call is answered within a
// second, and that connection is never closed as silent.
TEST_F(DaemonPrefixTest, TwoAccountsHoldingSlowFramesLeaveTheDesktopUserAnswered) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon({"--client-requirement", "any"});
    ASSERT_TRUE(daemon->isReady());
    const unsigned seconds = roomRowSeconds();

    PlannedList list{Uuid::random(), "Pasted", {}, {}};
    std::size_t size = 0;
    for (int i = 0; size < 1600 * 1024; ++i) {
        list.hosts.push_back(fmt::format("site{:06}.example", i));
        size += list.hosts.back().size() + 3;
    }
    const fs::path listFile = folder.path() / "list.json";
    std::ofstream(listFile) << messageText(nlohmann::json::array({toJson(list)}));
    ASSERT_GE(fs::file_size(listFile), 1600u * 1024);

    const std::string large = std::to_string(PlanLimits::maxFrameBytes);
    const std::string mebibyte = std::to_string(1 << 20);
    const std::string selector = selectors::changeListsWithLists;
    std::vector<std::unique_ptr<FloodRun>> attackers;
    for (const auto& [uid, bytes, connections] : std::vector<std::tuple<uid_t, std::string, std::string>>{
             {65534, large, "14"}, {65534, mebibyte, "16"}, {65533, large, "30"}}) {
        attackers.push_back(std::make_unique<FloodRun>(
            std::vector<std::string>{KESTRAND_FRAME_FLOOD, paths.socket, "KestrandDaemonProtocol", selector,
                                     connections, bytes, "slow", std::to_string(seconds + 5)},
            uid, folder.path() / fmt::format("slow-{}-{}.log", uid, attackers.size())));
    }
    for (const auto& attacker : attackers) {
        ASSERT_TRUE(waitUntil([&] { return attacker->output().find("holding") != std::string::npos; }, 20s))
            << attacker->output();
    }

    FloodRun desktop({app.string(), "--socket", paths.socket, "--uid", "1000", "--for", std::to_string(seconds),
                  "--fresh", selectors::pingWithReply, "--held", selectors::readStatusWithReply, "--held", selector,
                  "--arg-file", listFile.string()},
                 0, folder.path() / "app.log");
    ASSERT_TRUE(waitUntil([&] { return !desktop.isRunning(); }, std::chrono::seconds(seconds + 60)))
        << desktop.output();
    EXPECT_EQ(desktop.status().value_or(-1), 0) << desktop.output();
    std::map<std::string, int> answered;
    std::map<std::string, long> slowest;
    std::istringstream lines(desktop.output());
    for (std::string line; std::getline(lines, line);) {
        const auto call = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(call.is_object()) << line;
        const std::string name = call.value("call", "");
        EXPECT_TRUE(call.value("ok", false)) << line;
        EXPECT_LE(call.value("ms", 0L), 1000) << line;
        answered[name] += call.value("ok", false) ? 1 : 0;
        slowest[name] = std::max(slowest[name], call.value("ms", 0L));
    }
    for (const std::string name : {selectors::pingWithReply, selectors::readStatusWithReply, selector.c_str()}) {
        EXPECT_GE(answered[name], static_cast<int>(seconds) / 2) << name << "\n" << desktop.output();
        std::cout << name << " answered " << answered[name] << " times, slowest " << slowest[name] << " ms\n";
    }
    // The attack went on throughout: the service kept closing slow frames
    // and the accounts kept coming back.
    for (const auto& attacker : attackers) {
        EXPECT_TRUE(waitUntil([&] { return !attacker->isRunning(); }, 30s)) << attacker->output();
        std::cout << attacker->output();
    }
    EXPECT_NE(daemon->logText().find("sends a frame too slowly; its connection closes"), std::string::npos);
    EXPECT_EQ(daemon->logText().find("sends nothing for a long time"), std::string::npos) << daemon->logText();
}

// Two accounts without root each pipeline thousands of small list changes
// on two connections, far more than the plan queue runs in the time the
// desktop user's app waits. The commands wait account by account, so the
// desktop user's list change, sent while both floods still wait, waits for
// about one command of each and is answered at once.
TEST_F(DaemonPrefixTest, AccountsPipeliningCommandsLeaveTheDesktopUsersCommandItsTurn) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon({"--client-requirement", "any"});
    ASSERT_TRUE(daemon->isReady());

    // A running block of many hosts makes each change of the plan a save
    // of some size: the commands are small to read and slow to run.
    PlannedBlock block = test::blockStartingNow(3600);
    for (int i = 0; i < 5000; ++i) block.hosts.push_back(fmt::format("site{:06}.example", i));
    ASSERT_EQ(asApp(selectors::startBlockWithBlock, test::blockJson(block)).value("ok", false), true);

    const std::string selector = selectors::changeListsWithLists;
    // Each account's two connections set the lists to one of two small
    // lists in turn, so nearly every command changes the plan and saves it.
    std::vector<std::string> small;
    for (const char* name : {"One", "Two"}) {
        const PlannedList list{Uuid::random(), name, {fmt::format("{}.example", name)}, {}};
        small.push_back(messageText(nlohmann::json::array({toJson(list)})));
    }
    std::vector<std::unique_ptr<FloodRun>> attackers;
    for (const uid_t uid : {65534u, 65533u}) {
        for (std::size_t connection = 0; connection < small.size(); ++connection) {
            attackers.push_back(std::make_unique<FloodRun>(
                std::vector<std::string>{KESTRAND_DAEMON_TEST_CLIENT, "--socket", paths.socket, "--selector", selector,
                                         "--arg", small[connection], "--pipelined", "3000"},
                uid, folder.path() / fmt::format("pipeline-{}-{}.log", uid, connection)));
        }
    }
    for (const auto& attacker : attackers) {
        ASSERT_TRUE(waitUntil([&] { return attacker->output().find("first answer") != std::string::npos; }, 10s))
            << attacker->output();
    }

    PlannedList list{Uuid::random(), "Desktop", {"a.example"}, {}};
    const auto asked = std::chrono::steady_clock::now();
    const auto changed = asApp(selector, messageText(nlohmann::json::array({toJson(list)})), 1000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ASSERT_EQ(changed.value("ok", false), true) << changed.dump();
    const auto reply = daemonCommandReplyFromJson(parseMessage(changed["res"][0].get<std::string>()), DateForm::iso8601);
    EXPECT_EQ(reply.refusal, std::nullopt);
    EXPECT_LE(took.count(), 3000);
    std::cout << "the desktop user's list change answered in " << took.count() << " ms\n";
    // The floods still waited when it was answered: it went past them.
    std::size_t stillWaiting = 0;
    for (const auto& attacker : attackers) stillWaiting += attacker->isRunning() ? 1 : 0;
    EXPECT_EQ(stillWaiting, attackers.size());
}

// An account that pipelines commands on connections of its own, without
// waiting for answers: as `uid` it opens one connection per entry of
// `frames` (each entry that connection's call frames, sent back to back),
// is welcomed on each, then sends as much as the sockets take without
// blocking; the service reads a connection no further once its account's
// line is full, so what it sends then waits in the socket buffers. Once
// nothing more goes in, it tells how many frames went out, then closes its
// connections and ends (`closeAfter`) or holds them until it is killed.
class Pipeliner {
public:
    Pipeliner(const std::string& socket, uid_t uid, const std::vector<std::string>& frames, bool closeAfter) {
        // Everything the child needs is made before the fork: after it,
        // the child only sends, receives and closes.
        const std::string hello = frame(R"({"t":"hello","protocol":"KestrandDaemonProtocol","v":1})");
        std::vector<std::vector<std::size_t>> ends(frames.size());
        for (std::size_t c = 0; c < frames.size(); ++c) {
            for (std::size_t at = 0; at + 4 <= frames[c].size();) {
                const auto* head = reinterpret_cast<const unsigned char*>(frames[c].data() + at);
                at += 4 + ((std::size_t{head[0]} << 24) | (std::size_t{head[1]} << 16) | (std::size_t{head[2]} << 8) |
                           std::size_t{head[3]});
                ends[c].push_back(at);
            }
        }
        std::vector<int> fds;
        fds.reserve(frames.size());
        std::vector<std::size_t> sent(frames.size(), 0);
        int report[2];
        if (::pipe(report) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
            for (std::size_t c = 0; c < frames.size(); ++c) {
                const int fd = connectRaw(socket);
                if (fd < 0 || ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
                    ::_exit(4);
                // The welcome: its head, then its payload.
                unsigned char head[4];
                if (::recv(fd, head, 4, MSG_WAITALL) != 4) ::_exit(5);
                char payload[64];
                const std::size_t size = head[3];
                if (head[0] != 0 || head[1] != 0 || head[2] != 0 || size > sizeof payload ||
                    ::recv(fd, payload, size, MSG_WAITALL) != static_cast<ssize_t>(size))
                    ::_exit(5);
                fds.push_back(fd);
            }
            // Until five passes in a row, 20 ms apart, send nothing more.
            for (int idle = 0; idle < 5;) {
                bool moved = false;
                for (std::size_t c = 0; c < fds.size(); ++c) {
                    while (sent[c] < frames[c].size()) {
                        const std::size_t chunk = std::min<std::size_t>(16384, frames[c].size() - sent[c]);
                        const ssize_t n = ::send(fds[c], frames[c].data() + sent[c], chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
                        if (n <= 0) break;
                        sent[c] += static_cast<std::size_t>(n);
                        moved = true;
                    }
                }
                idle = moved ? 0 : idle + 1;
                if (!moved) ::usleep(20000);
            }
            std::size_t whole = 0;
            for (std::size_t c = 0; c < fds.size(); ++c) {
                for (const std::size_t end : ends[c]) whole += end <= sent[c] ? 1 : 0;
            }
            if (::write(report[1], &whole, sizeof whole) != static_cast<ssize_t>(sizeof whole)) ::_exit(6);
            if (closeAfter) {
                for (const int fd : fds) ::close(fd);
                ::_exit(0);
            }
            for (;;) ::pause();
        }
        ::close(report[1]);
        if (::read(report[0], &sent_, sizeof sent_) != static_cast<ssize_t>(sizeof sent_)) sent_ = 0;
        ::close(report[0]);
        if (closeAfter) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    ~Pipeliner() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Pipeliner(const Pipeliner&) = delete;
    Pipeliner& operator=(const Pipeliner&) = delete;

    // The frames that went out whole.
    std::size_t sent() const { return sent_; }

private:
    pid_t pid_ = -1;
    std::size_t sent_ = 0;
};

// The call frames of `count` list changes, each setting the list `listID`
// to a host of its own ("flood-<n>.example"), so each one changes a block
// made of that list and saves the plan.
std::string listChangeFrames(const Uuid& listID, std::size_t first, std::size_t count) {
    std::string frames;
    for (std::size_t n = first; n < first + count; ++n) {
        const PlannedList list{listID, "Flood", {fmt::format("flood-{}.example", n)}, {}};
        const nlohmann::json call{{"t", "call"},
                                  {"id", n + 1},
                                  {"m", selectors::changeListsWithLists},
                                  {"args", nlohmann::json::array({messageText(nlohmann::json::array({toJson(list)}))})}};
        frames += frame(call.dump());
    }
    return frames;
}

// A soft block of many hosts, so that each change of the plan is a save of
// some size: the commands are small to send and slow to run.
PlannedBlock slowSavingBlock() {
    PlannedBlock block = test::blockStartingNow(3600, "Many hosts");
    for (int i = 0; i < 20000; ++i) block.hosts.push_back(fmt::format("site{:06}.example", i));
    return block;
}

// The set-up of the rows below: a block of many hosts, so that each change
// of the plan is a save of some size, and a block of one list, which the
// list changes show in. That block; none when the service refused either.
template <typename StartBlock>
std::optional<PlannedBlock> startSlowSavesAndAWatchedList(StartBlock startBlock) {
    const auto slow = startBlock(test::blockJson(slowSavingBlock()));
    if (!slow.has_value() || slow->refusal) return std::nullopt;
    const Uuid listID = Uuid::random();
    PlannedBlock watched = test::blockStartingNow(3600, "Watched");
    watched.listIDs = {listID};
    const auto watching = startBlock(test::blockJson(watched));
    if (!watching.has_value() || watching->refusal) return std::nullopt;
    return watched;
}

// An account without root pipelines thousands of list changes on four
// connections and closes them. What had not begun when it closed is
// dropped, however much of it the service had read: no later change of
// the list reaches the plan, and the desktop user's change, sent after the
// close, is answered at once and is the last one made.
TEST_F(DaemonPrefixTest, CommandsOfACallerThatClosedAreDroppedBeforeTheirTurn) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon({"--client-requirement", "any"});
    ASSERT_TRUE(daemon->isReady());
    const auto watching = startSlowSavesAndAWatchedList(
        [&](const std::string& block) { return command(selectors::startBlockWithBlock, block); });
    ASSERT_TRUE(watching.has_value()) << daemon->logText();
    const PlannedBlock watched = *watching;
    const Uuid listID = watched.listIDs.front();

    std::vector<std::string> frames;
    for (std::size_t c = 0; c < 4; ++c) frames.push_back(listChangeFrames(listID, c * 3000, 3000));
    std::size_t sent = 0;
    {
        Pipeliner pipeliner(paths.socket, 65534, frames, true);
        sent = pipeliner.sent();
    }
    EXPECT_GE(sent, 1000u) << "the account pipelined too little for the row to show anything";

    const PlannedList desktopList{listID, "Desktop", {"desktop.example"}, {}};
    const auto asked = std::chrono::steady_clock::now();
    const auto changed = asApp(selectors::changeListsWithLists,
                               messageText(nlohmann::json::array({toJson(desktopList)})), 1000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ASSERT_EQ(changed.value("ok", false), true) << changed.dump() << daemon->logText();
    EXPECT_LE(took.count(), 3000);

    // Time for anything still queued to run, were it run.
    std::this_thread::sleep_for(2s);
    const auto saved = storedStateFromJson(nlohmann::json::parse(std::ifstream(stateFile())));
    const auto block = std::find_if(saved.plan.blocks.begin(), saved.plan.blocks.end(),
                                    [&](const PlannedBlock& b) { return b.id == watched.id; });
    ASSERT_NE(block, saved.plan.blocks.end());
    EXPECT_EQ(block->hosts, std::vector<std::string>{"desktop.example"}) << "a list change of the closed caller ran later";
    EXPECT_NE(daemon->logText().find("The daemon drops change lists: its caller has gone."), std::string::npos);
    std::cout << sent << " list changes pipelined and closed; the desktop user's change answered in " << took.count()
              << " ms\n";
}

// An account without root asks for plan-sized answers on 16 connections
// and never reads them; each answer carries a plan of its own (each list
// change changes a block made of that list). Each connection alone stays
// far under the queue limit, but together they would hold about twice it:
// what waits for the account is bound as a whole, so connections whose
// answers would take it past the limit are closed as not reading, while
// the desktop user is answered throughout.
TEST_F(DaemonPrefixTest, AnAccountThatReadsNoAnswersIsClosedPastItsBoundWhileTheDesktopUserIsAnswered) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon({"--client-requirement", "any"});
    ASSERT_TRUE(daemon->isReady());
    PlannedBlock many = test::blockStartingNow(3600, "Many hosts");
    for (int i = 0; i < 100000; ++i) many.hosts.push_back(fmt::format("site{:06}.example", i));
    const auto large = command(selectors::startBlockWithBlock, test::blockJson(many), 30s);
    ASSERT_TRUE(large.has_value() && !large->refusal) << daemon->logText();
    const Uuid listID = Uuid::random();
    PlannedBlock watched = test::blockStartingNow(3600, "Watched");
    watched.listIDs = {listID};
    const auto watching = command(selectors::startBlockWithBlock, test::blockJson(watched), 30s);
    ASSERT_TRUE(watching.has_value() && !watching->refusal) << daemon->logText();
    const std::uintmax_t planBytes = fs::file_size(stateFile());
    ASSERT_GE(planBytes, 2000000u);

    constexpr std::size_t connections = 16;
    constexpr std::size_t callsEach = 4;
    const std::size_t queueLimit = ipc::ConnectionLimits{}.maxQueuedBytes;
    ASSERT_LT(callsEach * planBytes, queueLimit) << "one connection alone would pass the limit";
    ASSERT_GT(connections * callsEach * planBytes, queueLimit + queueLimit / 2) << "the account would not pass it";
    std::vector<std::string> frames;
    for (std::size_t c = 0; c < connections; ++c) frames.push_back(listChangeFrames(listID, c * callsEach, callsEach));
    const std::string notReading = "does not read what it is sent; its connection closes";
    {
        Pipeliner pipeliner(paths.socket, 65534, frames, false);
        EXPECT_EQ(pipeliner.sent(), connections * callsEach);
        // The desktop user is answered while the account's changes run and
        // its answers pile up.
        int answered = 0;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (daemon->logText().find(notReading) == std::string::npos && std::chrono::steady_clock::now() < until) {
            const auto ping = asApp(selectors::pingWithReply, std::nullopt, 1000);
            EXPECT_EQ(ping.value("ok", false), true) << ping.dump();
            answered += ping.value("ok", false) ? 1 : 0;
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_NE(daemon->logText().find(notReading), std::string::npos)
            << "no connection of the account was closed\n" << daemon->logText();
        // Every change of the account has run or been dropped: the line
        // of its commands is empty, and the desktop user's status (the
        // whole plan) and list change are answered.
        const auto status = asApp(selectors::readStatusWithReply, std::nullopt, 1000);
        EXPECT_EQ(status.value("ok", false), true) << status.dump();
        const PlannedList desktopList{listID, "Desktop", {"desktop.example"}, {}};
        const auto changed = asApp(selectors::changeListsWithLists,
                                   messageText(nlohmann::json::array({toJson(desktopList)})), 1000);
        EXPECT_EQ(changed.value("ok", false), true) << changed.dump();
        std::cout << "plan " << planBytes << " bytes; the desktop user's pings answered " << answered
                  << " times while the account's answers piled up\n";
    }
}

// Forty accounts without root fill their lines with list changes and wait.
// The desktop user's hard block is answered in its turn; then SIGTERM ends
// the service within a few seconds, dropping the waiting commands instead
// of running them, and the hard block is in the saved plan.
TEST_F(DaemonPrefixTest, AStopDropsTheWaitingCommandsAndKeepsWhatWasAnswered) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon({"--client-requirement", "any"});
    ASSERT_TRUE(daemon->isReady());
    const auto watching = startSlowSavesAndAWatchedList(
        [&](const std::string& block) { return command(selectors::startBlockWithBlock, block); });
    ASSERT_TRUE(watching.has_value()) << daemon->logText();
    const PlannedBlock watched = *watching;
    const Uuid listID = watched.listIDs.front();

    std::vector<std::unique_ptr<Pipeliner>> accounts;
    std::size_t sent = 0;
    for (uid_t uid = 60000; uid < 60040; ++uid) {
        const std::size_t first = (uid - 60000) * 4000;
        accounts.push_back(std::make_unique<Pipeliner>(
            paths.socket, uid,
            std::vector<std::string>{listChangeFrames(listID, first, 2000), listChangeFrames(listID, first + 2000, 2000)},
            false));
        sent += accounts.back()->sent();
    }
    EXPECT_GE(sent, 40u * TurnQueue::standardPlaces) << "too little waits for the row to show anything";

    PlannedBlock hard = test::blockStartingNow(3600, "Hard");
    hard.hard = true;
    const auto started = asApp(selectors::startBlockWithBlock, test::blockJson(hard), 1000);
    ASSERT_EQ(started.value("ok", false), true) << started.dump() << daemon->logText();

    const auto asked = std::chrono::steady_clock::now();
    daemon->signal(SIGTERM);
    const auto status = daemon->waitForEnd(30s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_LE(took.count(), 5000) << daemon->logText().substr(0, 4000);
    const auto saved = storedStateFromJson(nlohmann::json::parse(std::ifstream(stateFile())));
    EXPECT_TRUE(holdsBlock(saved.plan, hard.id));
    // Each account's line held its places and one more per connection; the
    // rest of what it sent waited unread.
    const std::string log = daemon->logText();
    const auto dropped = log.find("it drops the ");
    ASSERT_NE(dropped, std::string::npos) << log.substr(0, 4000);
    const std::size_t waiting = std::stoul(log.substr(dropped + std::string("it drops the ").size()));
    EXPECT_GE(waiting, 40u * TurnQueue::standardPlaces / 2);
    EXPECT_LE(waiting, 40u * (TurnQueue::standardPlaces + 1));
    std::cout << sent << " list changes of 40 accounts sent, " << waiting << " waiting at the stop; the service ended "
              << took.count() << " ms after SIGTERM\n";
}

// Lines about connections (arrivals, ends, refusals, counts of lines left
// out), as against the lines of the calls made on them.
std::size_t connectionLines(const std::string& log) {
    std::size_t count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) count += line.find("onnection") != std::string::npos ? 1 : 0;
    return count;
}

// What a connect flood did, from its "connects N, turned away M".
unsigned long connectAttempts(const std::string& output) {
    unsigned long connects = 0;
    unsigned long turnedAway = 0;
    const auto at = output.find("connects ");
    if (at == std::string::npos) return 0;
    std::sscanf(output.c_str() + at, "connects %lu, turned away %lu", &connects, &turnedAway);
    return connects + turnedAway;
}

TEST_F(DaemonPrefixTest, AFloodOfConnectsLeavesRootAndTheDesktopUserAnswered) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon({"--client-requirement", "any"});
    ASSERT_TRUE(daemon->isReady());
    const unsigned seconds = 10;
    const std::size_t linesBefore = connectionLines(daemon->logText());
    FloodRun flood({KESTRAND_FRAME_FLOOD, paths.socket, "connects", std::to_string(seconds + 2), "4"}, 65534,
                   folder.path() / "connects.log");
    ASSERT_TRUE(waitUntil([&] { return flood.output().find("flooding") != std::string::npos; })) << flood.output();

    FloodRun desktop({app.string(), "--socket", paths.socket, "--uid", "1000", "--for", std::to_string(seconds),
                      "--fresh", selectors::pingWithReply, "--fresh", selectors::readStatusWithReply},
                     0, folder.path() / "app.log");
    long slowestRoot = 0;
    int rootAnswered = 0;
    while (desktop.isRunning()) {
        for (const char* selector : {selectors::pingWithReply, selectors::readStatusWithReply}) {
            const auto asked = std::chrono::steady_clock::now();
            const auto answer = test::callSocket(paths.socket, selector, ipc::Json::array(), 1s);
            const long took = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count());
            EXPECT_TRUE(answer.ok()) << selector << ": " << answer.error().message;
            EXPECT_LE(took, 1000) << selector;
            rootAnswered += answer.ok() ? 1 : 0;
            slowestRoot = std::max(slowestRoot, took);
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(desktop.status().value_or(-1), 0) << desktop.output();
    std::map<std::string, int> answered;
    long slowest = 0;
    std::istringstream lines(desktop.output());
    for (std::string line; std::getline(lines, line);) {
        const auto call = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(call.is_object()) << line;
        EXPECT_TRUE(call.value("ok", false)) << line;
        EXPECT_LE(call.value("ms", 0L), 1000) << line;
        answered[call.value("call", "")] += call.value("ok", false) ? 1 : 0;
        slowest = std::max(slowest, call.value("ms", 0L));
    }
    for (const std::string name : {selectors::pingWithReply, selectors::readStatusWithReply}) {
        EXPECT_GE(answered[name], static_cast<int>(seconds) / 2) << name << "\n" << desktop.output();
    }
    ASSERT_TRUE(waitUntil([&] { return !flood.isRunning(); }, 20s)) << flood.output();
    EXPECT_EQ(flood.status().value_or(-1), 0) << flood.output();
    EXPECT_GT(connectAttempts(flood.output()), 10'000u) << flood.output();
    // Three accounts (root, the desktop user and the flood's), each over
    // at most two windows of the line limit: a share of lines a window and
    // a count.
    const std::size_t logged = connectionLines(daemon->logText()) - linesBefore;
    EXPECT_LE(logged, 3u * 2u * (ipc::PeerLineLimits{}.lines + 1)) << daemon->logText();
    std::cout << "flood: " << flood.output() << "root answered " << rootAnswered << " calls, slowest " << slowestRoot
              << " ms; the desktop user's slowest " << slowest << " ms; " << logged << " lines about connections\n";
}

// The lines of calls count against their caller's share like those of its
// connections: an account that pings in a loop leaves its share and then a
// count of the rest, while root's and another account's lines still appear.
TEST_F(DaemonPrefixTest, AnAccountCallingInALoopLeavesItsShareOfLinesAndACount) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon({"--client-requirement", "any"});
    ASSERT_TRUE(daemon->isReady());
    const std::string pingLine = "Ping: build ";
    const auto pingLines = [&] {
        const std::string log = daemon->logText();
        std::size_t count = 0;
        for (std::size_t at = log.find(pingLine); at != std::string::npos; at = log.find(pingLine, at + 1)) ++count;
        return count;
    };
    // What the flooding account's count lines add up to.
    const auto leftOutOf = [&](uid_t account) {
        const std::string tail = fmt::format(" more lines about connections of user {} were left out.", account);
        std::size_t sum = 0;
        std::istringstream lines(daemon->logText());
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(tail);
            if (at == std::string::npos) continue;
            std::size_t start = at;
            while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1]))) --start;
            sum += std::stoul(line.substr(start, at - start));
        }
        return sum;
    };
    const uid_t flooding = 65534;
    const std::size_t calls = 10'000;
    const std::size_t before = pingLines();
    const auto floodStarted = std::chrono::steady_clock::now();
    const auto flood = nlohmann::json::parse(
        test::runClient({"--socket", paths.socket, "--selector", selectors::pingWithReply, "--uid",
                         std::to_string(flooding), "--times", std::to_string(calls)},
                        app.string()),
        nullptr, false);
    const auto floodTook = std::chrono::steady_clock::now() - floodStarted;
    ASSERT_EQ(flood.value("ok", false), true) << flood.dump();
    const ipc::PeerLineLimits share;
    // Its connection's arrival takes one line of the first window.
    ASSERT_TRUE(waitUntil([&] { return pingLines() >= before + share.lines - 1; })) << daemon->logText();
    const std::size_t windows = static_cast<std::size_t>(floodTook / share.window) + 1;
    const std::size_t floodLines = pingLines() - before;
    EXPECT_LE(floodLines, windows * share.lines);

    // Root's ping and the desktop user's each leave their line.
    EXPECT_TRUE(test::callSocket(paths.socket, selectors::pingWithReply, ipc::Json::array()).ok());
    EXPECT_EQ(asApp(selectors::pingWithReply, std::nullopt, 1000).value("ok", false), true);
    EXPECT_TRUE(waitUntil([&] { return pingLines() == before + floodLines + 2; })) << daemon->logText();

    // Once its window is over, the flooding account's next line brings the
    // count: every ping was either written or counted (so may be its
    // connection's two end lines, the debug one and the notice).
    std::this_thread::sleep_until(floodStarted + floodTook + share.window);
    EXPECT_EQ(asApp(selectors::pingWithReply, std::nullopt, flooding).value("ok", false), true);
    ASSERT_TRUE(waitUntil([&] { return leftOutOf(flooding) > 0; })) << daemon->logText();
    const std::size_t accounted = floodLines + leftOutOf(flooding);
    EXPECT_GE(accounted, calls);
    EXPECT_LE(accounted, calls + 2);
    std::cout << calls << " pings in " << std::chrono::duration_cast<std::chrono::milliseconds>(floodTook).count()
              << " ms left " << floodLines << " ping lines and a count of " << leftOutOf(flooding) << "\n";
}

TEST_F(DaemonPrefixTest, EveryConnectionIsLoggedWhenItArrivesAndWhenItEndsOrBreaks) {
    FakeFilterServer filter(paths.filterSocket);
    auto daemon = startDaemon({"--client-requirement", "uid:0", "--refresh-interval", "0.5"});
    const auto countOf = [&](const std::string& line) {
        const std::string log = daemon->logText();
        std::size_t count = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };
    const std::size_t arrivals = countOf("A connection arrives from process ");
    const std::size_t ends = countOf("A connection ends.");
    const std::size_t breaks = countOf("A connection breaks.");
    // A peer the requirement refuses (another user): it arrives, is refused
    // and ends.
    EXPECT_EQ(asApp(selectors::pingWithReply, std::nullopt, 65534).value("code", 0), 4102);
    EXPECT_TRUE(waitUntil([&] {
        return countOf("A connection arrives from process ") >= arrivals + 1 && countOf("A connection ends.") >= ends + 1;
    })) << daemon->logText();
    EXPECT_NE(daemon->logText().find("is refused"), std::string::npos);
    // One that sends bytes that are no frame: it arrives and breaks.
    const int fd = connectRaw(paths.socket);
    ASSERT_GE(fd, 0);
    const std::string garbage = frame("not json");
    ::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
    char buffer[64];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
    EXPECT_TRUE(waitUntil([&] {
        return countOf("A connection arrives from process ") >= arrivals + 2 && countOf("A connection breaks.") >= breaks + 1;
    })) << daemon->logText();
}

}  // namespace
}  // namespace kestrand
