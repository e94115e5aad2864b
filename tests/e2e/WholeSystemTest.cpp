// The whole system as a person meets it: a block started through the app's
// state object reaches the service, the service pushes it to the filter, and
// the filter resets connections to the blocked host while others load. The
// block survives a killed service and a killed filter, and when it ends the
// host loads again. Real programs, real sockets, a network namespace of the
// test's own; root only.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DaemonProcessSupport.h"
#include "FakeServices.h"
#include "app/core/AppState.h"
#include "app/core/linux/IpcDaemonTransport.h"
#include "tests/filter/netns/ChildProcess.h"
#include "tests/filter/netns/FilterUnderTest.h"
#include "tests/filter/netns/NetworkNamespace.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::DaemonUnderTest;
using test::FilterUnderTest;
using test::NetworkNamespace;
using testing::HasSubstr;

constexpr const char* python = "/usr/bin/python3";
constexpr const char* curl = "/usr/bin/curl";
const std::string blockedHost = "blocked.test";
const std::string allowedHost = "allowed.test";

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

class WholeSystemTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "the whole-system test runs the filter (NFQUEUE, iptables) and the service as "
                                      "root in a network namespace of its own; run the netns label as root (CI does)";
        ::chmod(folder.path().c_str(), 0755);
        space = std::make_unique<NetworkNamespace>();
        filter = std::make_unique<FilterUnderTest>(*space, folder.path());
        filter->start();
        startServer({python, KESTRAND_NETNS_TOOL, "http-server", "127.0.0.1", "80"});

        paths = DaemonUnderTest::pathsIn(folder.path());
        ASSERT_EQ(paths.filterSocket, filter->socketPath());
        fs::create_directories(paths.prefix);
        startDaemon();

        daemon = std::make_unique<DaemonClient>(std::make_unique<IpcDaemonTransport>(paths.socket),
                                                std::make_unique<test::FakeServiceRegistration>(),
                                                ContinuousClock::system());
        daemon->checkInterval = 1s;
        installer = std::make_unique<FilterInstaller>(std::make_unique<test::FakeFilterUnit>());
        AppState::Dependencies dependencies;
        dependencies.daemon = daemon.get();
        dependencies.filter = installer.get();
        SiteList list;
        list.id = Uuid::random();
        list.name = "Distractions";
        list.sites = {blockedHost};
        dependencies.builtInLists = std::vector<SiteList>{list};
        dependencies.timeLocale = [] { return std::string("en_GB"); };
        state = std::make_unique<AppState>(std::move(dependencies));
        state->startSyncingWithDaemon();
        daemon->start();
        ASSERT_TRUE(spinUntil([&] { return state->plan().has_value(); })) << daemonProcess->logText();
    }

    void TearDown() override {
        state.reset();
        daemon.reset();
        daemonProcess.reset();
        if (filter) filter->stop(SIGTERM);
        servers.clear();
    }

    void startDaemon() {
        daemonProcess = std::make_unique<DaemonUnderTest>(
            paths, std::vector<std::string>{"--client-requirement", "uid:0", "--refresh-interval", "0.5"});
        ASSERT_TRUE(daemonProcess->isReady()) << daemonProcess->logText();
    }

    void startServer(std::vector<std::string> arguments) {
        auto log = folder.path() / ("server-" + std::to_string(servers.size()) + ".log");
        servers.push_back(std::make_unique<ChildProcess>(space->inside(std::move(arguments)), log));
        ASSERT_TRUE(servers.back()->waitForOutput("ready", 15s)) << servers.back()->output();
    }

    // curl inside the namespace: "<http code> <error text>" and its status.
    ChildProcess::Result fetch(const std::string& host) {
        return ChildProcess::run(space->inside({curl, "-s", "--max-time", "5", "-o", "/dev/null", "-w",
                                                "%{http_code} %{errormsg}", "-H", "Host: " + host,
                                                "http://127.0.0.1/"}),
                                 20s);
    }
    bool isReset(const std::string& host) {
        const auto result = fetch(host);
        return result.status.value_or(0) != 0 && result.output.find("reset") != std::string::npos;
    }
    bool loads(const std::string& host) {
        const auto result = fetch(host);
        return result.status == 0 && result.output.rfind("200 ", 0) == 0;
    }
    // The filter takes a plan a moment after the service accepted it.
    bool becomesReset(const std::string& host) {
        return spinUntil([&] { return isReset(host); });
    }
    bool becomesLoading(const std::string& host) {
        return spinUntil([&] { return loads(host); });
    }

    test::TestFolder folder;
    std::unique_ptr<NetworkNamespace> space;
    std::vector<std::unique_ptr<ChildProcess>> servers;
    std::unique_ptr<FilterUnderTest> filter;
    DaemonUnderTest::Paths paths;
    std::unique_ptr<DaemonUnderTest> daemonProcess;
    std::unique_ptr<DaemonClient> daemon;
    std::unique_ptr<FilterInstaller> installer;
    std::unique_ptr<AppState> state;
};

TEST_F(WholeSystemTest, ABlockStartedInTheAppHoldsThroughRestartsAndEndsCleanly) {
    ASSERT_TRUE(loads(blockedHost)) << "before any block the host loads";

    std::optional<bool> started;
    state->startBlock({state->lists()[0].id}, LockMode::soft, BlockDuration::forever(), Date::now(),
                      [&](bool ok) { started = ok; });
    ASSERT_TRUE(spinUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started) << state->commandFailure().value_or("");
    ASSERT_EQ(state->blockList().size(), 1u);

    EXPECT_TRUE(becomesReset(blockedHost)) << filter->log();
    EXPECT_TRUE(loads(allowedHost)) << "an allowed host loads while the block runs";

    // The service is killed and comes back: it reads its state file, pushes
    // the plan again, and the app finds it within a poll.
    daemonProcess->signal(SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return daemon->status().kind() != DaemonStatus::Kind::connected; }));
    EXPECT_TRUE(isReset(blockedHost)) << "the filter keeps its copy while the service is gone";
    daemonProcess.reset();
    startDaemon();
    ASSERT_TRUE(spinUntil([&] { return daemon->status().kind() == DaemonStatus::Kind::connected; }));
    EXPECT_EQ(state->blockList().size(), 1u);
    EXPECT_TRUE(isReset(blockedHost));

    // The filter is killed: while it is gone the network stays open (the
    // queue is bypassed); once it is back, its plan copy blocks again.
    filter->stop(SIGKILL);
    filter->start();
    EXPECT_TRUE(becomesReset(blockedHost)) << filter->log();
    EXPECT_TRUE(loads(allowedHost));

    // The block ends: the host loads again.
    bool stopped = false;
    state->stopBlock(state->blockList()[0].id, [&] { stopped = true; });
    ASSERT_TRUE(spinUntil([&] { return stopped; }));
    EXPECT_EQ(state->commandFailure(), std::nullopt);
    EXPECT_TRUE(state->blockList().empty());
    EXPECT_TRUE(becomesLoading(blockedHost)) << filter->log();
}

}  // namespace
}  // namespace kestrand
