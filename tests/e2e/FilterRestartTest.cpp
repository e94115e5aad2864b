// A filter that dies right after a change comes back with its saved copy,
// which lacks the change. The service must not leave it there until its
// next look: here the looks are ten minutes apart, and the new filter must
// hold the change within 2 s of its start. The real filter in a network
// namespace of the test's own and the real service; root only.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "DaemonProcessSupport.h"
#include "messages/DaemonCommandReply.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "tests/filter/netns/FilterClient.h"
#include "tests/filter/netns/FilterUnderTest.h"
#include "tests/filter/netns/NetworkNamespace.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DaemonUnderTest;
using test::FilterClient;
using test::FilterUnderTest;
using test::NetworkNamespace;
using test::waitUntil;

// The copy the filter holds now, asked over its socket as the service asks.
std::optional<BlockPlan> filterCopy(const std::string& socket) {
    try {
        FilterClient client(socket);
        return client.readPlan();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool holdsBlock(const std::optional<BlockPlan>& plan, const Uuid& id) {
    return plan && std::any_of(plan->blocks.begin(), plan->blocks.end(),
                               [&](const PlannedBlock& block) { return block.id == id; });
}

class FilterRestartTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "the filter restart test runs the filter (NFQUEUE) and the service as root in a "
                                      "network namespace of its own; run the netns label as root (CI does)";
        ::chmod(folder.path().c_str(), 0755);
        space = std::make_unique<NetworkNamespace>();
        filter = std::make_unique<FilterUnderTest>(*space, folder.path());
        filter->start({"--no-ruleset"});
        paths = DaemonUnderTest::pathsIn(folder.path());
        ASSERT_EQ(paths.filterSocket, filter->socketPath());
        fs::create_directories(paths.prefix);
        daemon = std::make_unique<DaemonUnderTest>(
            paths, std::vector<std::string>{"--client-requirement", "uid:0", "--refresh-interval", "600"});
        ASSERT_TRUE(daemon->isReady()) << daemon->logText();
    }

    void TearDown() override {
        daemon.reset();
        if (filter) filter->stop(SIGKILL);
    }

    test::TestFolder folder;
    std::unique_ptr<NetworkNamespace> space;
    std::unique_ptr<FilterUnderTest> filter;
    DaemonUnderTest::Paths paths;
    std::unique_ptr<DaemonUnderTest> daemon;
};

TEST_F(FilterRestartTest, AFilterKilledRightAfterAChangeHoldsTheChangeWithinTwoSecondsOfItsStart) {
    // The service's first push reaches the filter, which saves it (and then
    // says how much it keeps).
    ASSERT_TRUE(filter->waitForLog("The filter keeps 0 blocks", 15s)) << daemon->logText() << filter->log();

    // Held still, the filter cannot take the change before it dies.
    filter->signal(SIGSTOP);
    const PlannedBlock block = test::blockStartingNow(3600);
    const auto text = test::replyText(test::callSocket(paths.socket, selectors::startBlockWithBlock,
                                                       ipc::Json::array({test::blockJson(block)})));
    const auto reply = daemonCommandReplyFromJson(parseMessage(text), DateForm::iso8601);
    ASSERT_EQ(reply.refusal, std::nullopt);
    filter->stop(SIGKILL);

    filter->start({"--no-ruleset"});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(filter->log().find("The filter reads 0 blocks from disk."), std::string::npos)
        << "the new filter starts from a saved copy without the change:\n"
        << filter->log();
    EXPECT_TRUE(waitUntil([&] { return holdsBlock(filterCopy(filter->socketPath()), block.id); }, 2s))
        << "after " << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s\n"
        << daemon->logText() << filter->log();
}

}  // namespace
}  // namespace kestrand
