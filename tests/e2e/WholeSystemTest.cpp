// The whole system as a person meets it: a block started through the app's
// state object reaches the service, the service pushes it to the filter, and
// the filter resets connections to the blocked host while others load. The
// block survives a killed service and a killed filter, and when it ends the
// host loads again. Real programs, real sockets, a network namespace of the
// test's own; root only.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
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
#include "app/core/BlockPage.h"
#include "app/core/IpcFilterDropFeed.h"
#include "app/core/linux/BrowserProcesses.h"
#include "app/core/linux/DevToolsBrowserTabs.h"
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
const char* const chromiumPath = "/usr/lib/chromium/chromium";

// The test process itself joins the namespace, so that the app's block page
// reaches the browser's DevTools port on the namespace's loopback, as the
// app reaches a browser of the same machine. Threads made afterwards (Qt's
// network thread among them) are in it too; the programs' Unix sockets are
// files and do not care.
class JoinedNamespace {
public:
    // Opens the current namespace before moving, because afterwards /proc/self/ns/net would name
    // the new one and there would be no way back. Nothing is thrown: if either open or setns
    // fails, joined_ stays false, and the caller has to ask joined().
    explicit JoinedNamespace(const std::string& name) {
        original_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        joined_ = original_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        // The descriptor only serves the setns call; the membership lasts after it is closed.
        if (target >= 0) ::close(target);
    }
    // setns moves only the calling thread, so this has to run on the thread that ran the
    // constructor. A failed join leaves nothing to undo except the open descriptor.
    ~JoinedNamespace() {
        if (joined_) ::setns(original_, CLONE_NEWNET);
        if (original_ >= 0) ::close(original_);
    }
    bool joined() const { return joined_; }

private:
    int original_ = -1;
    bool joined_ = false;
};

// Waits by running this thread's event loop between checks, so that answers delivered through Qt
// can arrive; a plain sleep would hold them back. The condition is checked before the clock, so
// one that already holds succeeds under any limit. The limit is looked at only between checks: a
// condition that runs curl for five seconds can overrun it by that much.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        // processEvents returns as soon as nothing is pending, so the sleep after it keeps the
        // loop from spinning at full speed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Gives each test its own namespace, folder, filter, service and app state. SetUp builds them in
// the order in which they need one another, and TearDown takes them down from the app's end.
class WholeSystemTest : public testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here ends SetUp, but googletest still calls TearDown, which therefore
        // has to cope with members that were never made.
        ASSERT_EQ(::geteuid(), 0u) << "the whole-system test runs the filter (NFQUEUE, iptables) and the service as "
                                      "root in a network namespace of its own; run the netns label as root (CI does)";
        ::chmod(folder.path().c_str(), 0755);
        space = std::make_unique<NetworkNamespace>();
        joined = std::make_unique<JoinedNamespace>(space->name());
        ASSERT_TRUE(joined->joined()) << "cannot join the namespace " << space->name();
        filter = std::make_unique<FilterUnderTest>(*space, folder.path());
        filter->start();
        // One server on the loopback stands for both hosts. Which host a request means is decided
        // by its Host header or the browser's resolver rule, so no DNS is involved.
        startServer({python, KESTRAND_NETNS_TOOL, "http-server", "127.0.0.1", "80"});

        paths = DaemonUnderTest::pathsIn(folder.path());
        // The two helpers work out the socket path separately. If they differed, the service would
        // push its plan to a socket the filter does not listen on, and the tests would only show
        // unexplained timeouts.
        ASSERT_EQ(paths.filterSocket, filter->socketPath());
        fs::create_directories(paths.prefix);
        startDaemon();

        // The client and its transport are the real ones, on the real socket. Only the
        // registration is a fake, since the test starts the service process itself.
        daemon = std::make_unique<DaemonClient>(std::make_unique<IpcDaemonTransport>(paths.socket),
                                                std::make_unique<test::FakeServiceRegistration>(),
                                                ContinuousClock::system());
        daemon->checkInterval = 1s;
        installer = std::make_unique<FilterInstaller>(std::make_unique<test::FakeFilterUnit>());
        AppState::Dependencies dependencies;
        // The state gets plain pointers; the fixture keeps ownership, so the client and the
        // installer must outlive the state.
        dependencies.daemon = daemon.get();
        dependencies.filter = installer.get();
        SiteList list;
        list.id = Uuid::random();
        list.name = "Distractions";
        // Only the blocked host is listed, so the allowed host shows that the filter tells names
        // apart at one and the same address.
        list.sites = {blockedHost};
        dependencies.builtInLists = std::vector<SiteList>{list};
        dependencies.timeLocale = [] { return std::string("en_GB"); };
        state = std::make_unique<AppState>(std::move(dependencies));
        state->startSyncingWithDaemon();
        daemon->start();
        // No test body runs before the first plan is there, so the tests can use the state's lists
        // and blocks at once.
        ASSERT_TRUE(spinUntil([&] { return state->plan().has_value(); })) << daemonProcess->logText();
    }

    // The state goes before the client it points to, and the client before the service it talks
    // to. The namespace is left last, but still ahead of the destruction of the space member that
    // made it.
    void TearDown() override {
        // Only the browser test starts Chromium. It is waited for after the kill, so that it is
        // gone before its servers and its profile folder are.
        if (chromium) {
            chromium->kill();
            chromium->waitForFinished(10000);
        }
        state.reset();
        daemon.reset();
        daemonProcess.reset();
        if (filter) filter->stop(SIGTERM);
        servers.clear();
        joined.reset();
    }

    void startDaemon() {
        // Uses the same paths on every call, which is how a service started after a kill finds the
        // state file of the one before. The required uid 0 is the one SetUp has checked this
        // process to have.
        daemonProcess = std::make_unique<DaemonUnderTest>(
            paths, std::vector<std::string>{"--client-requirement", "uid:0", "--refresh-interval", "0.5"});
        ASSERT_TRUE(daemonProcess->isReady()) << daemonProcess->logText();
    }

    void startServer(std::vector<std::string> arguments) {
        auto log = folder.path() / ("server-" + std::to_string(servers.size()) + ".log");
        // Waiting for the server's "ready" keeps the first request from racing with its start.
        servers.push_back(std::make_unique<ChildProcess>(space->inside(std::move(arguments)), log));
        ASSERT_TRUE(servers.back()->waitForOutput("ready", 15s)) << servers.back()->output();
    }

    // curl inside the namespace: "<http code> <error text>" and its status.
    ChildProcess::Result fetch(const std::string& host) {
        // The body is thrown away, so the output is just the -w text: "200 " for a page that
        // loads, or "000 " and curl's message when no response came. curl gives up after 5
        // seconds, well within the 20 allowed for the whole process.
        return ChildProcess::run(space->inside({curl, "-s", "--max-time", "5", "-o", "/dev/null", "-w",
                                                "%{http_code} %{errormsg}", "-H", "Host: " + host,
                                                "http://127.0.0.1/"}),
                                 20s);
    }
    // A failure alone is not enough: a refused connection or a timeout also gives a nonzero
    // status, but without "reset" in the message. A run without a status counts as not reset.
    bool isReset(const std::string& host) {
        const auto result = fetch(host);
        return result.status.value_or(0) != 0 && result.output.find("reset") != std::string::npos;
    }
    // The code has to open the output, so "404 " or "000 " does not pass even with status 0.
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

    // A headless Chromium with remote debugging on a page of the host, in a
    // profile of its own, inside the namespace.
    void startChromium(const std::string& url) {
        const auto home = folder.path() / "home";
        fs::create_directories(home / "profile");
        chromium = std::make_unique<QProcess>();
        chromium->setProgram(QString::fromLatin1(chromiumPath));
        // Port 0 lets Chromium pick a free DevTools port, which it writes to DevToolsActivePort in
        // the profile. It refuses to run as root with its sandbox on. The HTTPS upgrades are off
        // because the test's server speaks plain HTTP on port 80 only.
        chromium->setArguments({QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                                QStringLiteral("--remote-debugging-port=0"),
                                QStringLiteral("--user-data-dir=") + QString::fromStdString((home / "profile").string()),
                                QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                                QStringLiteral("--disable-gpu"), QStringLiteral("--disable-background-networking"),
                                QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                                QStringLiteral("--disable-features=HttpsUpgrades,HttpsFirstBalancedModeAutoEnable"),
                                QString::fromStdString("--host-resolver-rules=MAP " + blockedHost + " 127.0.0.1"),
                                QString::fromStdString(url)});
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
        chromium->setProcessEnvironment(environment);
        chromium->setStandardOutputFile(QProcess::nullDevice());
        chromium->setStandardErrorFile(QString::fromStdString((folder.path() / "chromium.log").string()));
        chromium->start();
        ASSERT_TRUE(chromium->waitForStarted(10000))
            << "Chromium does not start from " << chromiumPath << " (scripts/setup installs the package chromium)";
        // The profile is new, so the file cannot be left over from an earlier browser; once it
        // exists, the port has been chosen.
        ASSERT_TRUE(spinUntil([&] { return fs::exists(home / "profile" / "DevToolsActivePort"); }))
            << "Chromium writes no DevToolsActivePort";
    }

    // Whether a tab of the browser shows an address that starts with `prefix`.
    bool hasTab(DevToolsBrowserTabs& tabs, const std::string& prefix) {
        // The list comes through a callback, possibly only once events are processed, hence the
        // wait. No answer within 10 seconds counts as no such tab, and callers that poll simply
        // ask again.
        std::optional<std::vector<BrowserTabs::Tab>> listed;
        tabs.listTabs(Browser::chromium, [&](std::vector<BrowserTabs::Tab> found) { listed = std::move(found); });
        spinUntil([&] { return listed.has_value(); }, 10s);
        for (const auto& tab : listed.value_or(std::vector<BrowserTabs::Tab>{}))
            if (tab.url.rfind(prefix, 0) == 0) return true;
        return false;
    }

    // Declared first and so destroyed last, because the logs, sockets, state files and browser
    // profile of the members below lie in it.
    test::TestFolder folder;
    std::unique_ptr<NetworkNamespace> space;
    std::unique_ptr<JoinedNamespace> joined;
    std::unique_ptr<QProcess> chromium;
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
    // The block has no end of its own, so it cannot run out during the restarts; the test stops it
    // itself.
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
    // The loss has to be seen first. Otherwise the wait for a connected status below could be met
    // by the old status from before the kill.
    ASSERT_TRUE(spinUntil([&] { return daemon->status().kind() != DaemonStatus::Kind::connected; }));
    // A single try, not becomesReset: the blocking must not have lapsed at all.
    EXPECT_TRUE(isReset(blockedHost)) << "the filter keeps its copy while the service is gone";
    // The old object goes first. A mere assignment in startDaemon would destroy it only after the
    // new service was running on the same paths.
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
    // The callback carries no result, so success is read from commandFailure and the empty block
    // list.
    state->stopBlock(state->blockList()[0].id, [&] { stopped = true; });
    ASSERT_TRUE(spinUntil([&] { return stopped; }));
    EXPECT_EQ(state->commandFailure(), std::nullopt);
    EXPECT_TRUE(state->blockList().empty());
    EXPECT_TRUE(becomesLoading(blockedHost)) << filter->log();
}

TEST_F(WholeSystemTest, ABrowserTabOfTheBlockedHostTurnsIntoTheBlockPage) {
    const std::string page = "http://" + blockedHost + "/";
    startChromium(page);
    const auto pid = static_cast<pid_t>(chromium->processId());
    // The test accepts only its own browser's pid, so another Chromium running on the machine is
    // left alone.
    DevToolsBrowserTabs tabs(BrowserProcesses("/proc", [pid](pid_t candidate) { return candidate == pid; }));
    ASSERT_TRUE(spinUntil([&] { return hasTab(tabs, page); })) << "the page loads before the block";

    const auto resource = folder.path() / "share" / "blockpage.html";
    fs::create_directories(resource.parent_path());
    fs::copy_file(KESTRAND_BLOCKPAGE_SOURCE, resource);
    IpcFilterDropFeed feed(filter->socketPath());
    BlockPage blockPage(BlockPage::Services{&tabs, nullptr, &feed, {}, {}, resource});
    state->setBlockPage(&blockPage);
    blockPage.start();

    std::optional<bool> started;
    // Ten minutes outlast the waits below, so the block cannot end before the tab and the reset
    // are checked.
    state->startBlock({state->lists()[0].id}, LockMode::hard, BlockDuration::timed(10, DurationUnit::minutes),
                      Date::now(), [&](bool ok) { started = ok; });
    ASSERT_TRUE(spinUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started) << state->commandFailure().value_or("");

    const std::string blockPagePrefix =
        QUrl::fromLocalFile(QString::fromStdString(resource.string())).toEncoded().toStdString() + "?site=" + blockedHost +
        "&until=";
    EXPECT_TRUE(spinUntil([&] { return hasTab(tabs, blockPagePrefix); }, 30s)) << "the tab shows the block page";
    EXPECT_TRUE(becomesReset(blockedHost)) << "and the host itself is reset";
    // The block page is a local and dies with this body, while the state lives until TearDown; the
    // state must not keep the pointer.
    state->setBlockPage(nullptr);
}

}  // namespace
}  // namespace kestrand
