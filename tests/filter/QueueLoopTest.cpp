#include "filter/linux/QueueLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "tests/filter/ClientHelloSupport.h"
#include "tests/filter/FakeConnectionTracking.h"
#include "tests/filter/FakeFilterEvents.h"
#include "tests/filter/FakePacketLog.h"
#include "tests/filter/FakePacketQueue.h"
#include "tests/filter/FakeResetSender.h"
#include "tests/filter/FakeSourceFinder.h"
#include "tests/filter/LogCapture.h"
#include "tests/filter/PacketSupport.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/TempDirectory.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

// Only tells a loop that never answers from one that does.
constexpr auto noHang = 3s;

class QueueLoopTest : public testing::Test {
protected:
    void SetUp() override {
        auto now = ClockReading::current();
        ASSERT_FALSE(cache.update(FilterPlanPush{1, test::planBlocking({"blocked.test"}, now.wall.adding(-60))}, now));
    }

    FlowTable makeTable(std::chrono::milliseconds sourceWait) {
        FlowTableLimits limits;
        limits.sourceWait = sourceWait;
        return FlowTable(provider, sources, *FlowMarks::fromMask(0x0f000000), limits);
    }

    void deliverFlow(const test::Bytes& data) {
        auto key = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
        queue.deliver(1, test::ipPacket(key, 1000, {.syn = true, .ack = false}));
        queue.deliver(2, test::ipPacket(key, 1001, {}, data));
    }

    test::LogCapture logs;
    test::TempDirectory directory;
    RuleCache cache{directory.path()};
    test::FakeFilterEvents events;
    FilterDataProvider provider{cache, events};
    test::FakeSourceFinder sources;
    test::FakePacketQueue queue;
    test::FakeResetSender resets{[this] { return queue.sentCount(); }};
};

TEST_F(QueueLoopTest, AnswersEveryPacketOfAFlowThatIsStillBeingReadAtOnce) {
    auto table = makeTable(std::chrono::minutes(10));
    QueueLoop loop(queue, table, resets);
    loop.start();
    deliverFlow({22, 3, 1, 2, 0});  // a record that promises 512 bytes
    auto verdicts = queue.verdicts(2, noHang);
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0], PacketVerdict::accept(1, 0));
    EXPECT_EQ(verdicts[1], PacketVerdict::accept(2, 0));
    loop.stop();
}

TEST_F(QueueLoopTest, ADropWhoseSourceIsLateGoesOutWithoutFurtherPackets) {
    sources.finishesAtOnce = false;
    auto table = makeTable(50ms);
    QueueLoop loop(queue, table, resets);
    loop.start();
    deliverFlow(test::realisticClientHello("blocked.test"));
    auto verdicts = queue.verdicts(2, noHang);
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[1], PacketVerdict::accept(2, 0x02000000));
    loop.stop();
}

// Another set of blocked hosts reaches the live connections it blocks:
// their saved decisions are cleared, those of ended connections are not
// even looked for.
TEST_F(QueueLoopTest, AChangedBlockReopensTheLiveConnectionsItBlocks) {
    ASSERT_FALSE(cache.update(FilterPlanPush{2, BlockPlan{}}, ClockReading::current()));
    auto table = makeTable(std::chrono::minutes(10));
    test::FakeConnectionTracking tracking;
    QueueLoop loop(queue, table, resets, &tracking);
    loop.start();
    auto live = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
    auto ended = test::flowKey(IpFamily::v6, IpPacket::tcp, 40001, 443);
    auto allowed = test::flowKey(IpFamily::v4, IpPacket::tcp, 40002, 443);
    queue.deliver(1, test::ipPacket(live, 1000, {}, test::realisticClientHello("blocked.test")));
    queue.deliver(2, test::ipPacket(ended, 1000, {}, test::realisticClientHello("blocked.test")));
    queue.deliver(3, test::ipPacket(allowed, 1000, {}, test::realisticClientHello("allowed.test")));
    ASSERT_EQ(queue.verdicts(3, noHang).size(), 3u);
    ASSERT_TRUE(tracking.end(ended, noHang));
    ASSERT_FALSE(cache.update(FilterPlanPush{3, test::planBlocking({"blocked.test"})}, ClockReading::current()));
    loop.blockedSetChanged();
    ASSERT_FALSE(tracking.reopened(1, noHang).empty());
    loop.stop();
    EXPECT_EQ(tracking.reopened(1, 0ms), std::vector<FlowKey>{live});
    EXPECT_TRUE(logs.containsPrefix(LogLevel::notice, "The filter reopens 1 connections whose names are blocked now."));
}

// A restarted filter takes in the connections open before it started:
// the next block reaches them, though their names were never seen.
TEST_F(QueueLoopTest, TheConnectionsOpenAtTheStartAreReachedByTheNextBlock) {
    ASSERT_FALSE(cache.update(FilterPlanPush{2, BlockPlan{}}, ClockReading::current()));
    auto table = makeTable(std::chrono::minutes(10));
    test::FakeConnectionTracking tracking;
    auto open = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
    tracking.setLive({{open, 0x01000000}});
    QueueLoop loop(queue, table, resets, &tracking);
    loop.start();
    ASSERT_FALSE(cache.update(FilterPlanPush{3, test::planBlocking({"blocked.test"})}, ClockReading::current()));
    loop.blockedSetChanged();
    ASSERT_FALSE(tracking.reopened(1, noHang).empty());
    loop.stop();
    EXPECT_EQ(tracking.reopened(1, 0ms), std::vector<FlowKey>{open});
    EXPECT_TRUE(
        logs.containsPrefix(LogLevel::notice, "The filter keeps 1 connections that were open before it started"));
}

// A log whose copies the loop finds only when it looks on its own after
// reading the queue: as when the server's copy was written before the
// client's next flight was queued and both wait when the loop wakes.
class UnsignalledLog : public PacketLog {
public:
    explicit UnsignalledLog(PacketLog& inner) : inner_(inner) {}
    int descriptor() const override { return -1; }
    Batch take() override { return inner_.take(); }

private:
    PacketLog& inner_;
};

// The server's ServerHello is handled before the client's next flight
// that was queued after it, and the connection is settled in the kernel's
// table before that flight's verdict goes out.
TEST_F(QueueLoopTest, AServerHelloWaitingInTheLogIsHandledBeforeTheQueuedNextFlight) {
    auto table = makeTable(std::chrono::minutes(10));
    test::FakeConnectionTracking tracking;
    test::FakePacketLog answers;
    UnsignalledLog quiet(answers);
    queue.uid = 1000;
    QueueLoop loop(queue, table, resets, &tracking, nullptr, &quiet);
    loop.start();
    auto key = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
    const std::uint32_t serverStart = 7000;
    queue.deliver(1, test::ipPacket(key, 1000, {.syn = true, .ack = false}));
    queue.deliver(2, test::ipPacket(key, 1001, {.acknowledges = serverStart}, test::realisticClientHello("allowed.test")));
    auto verdicts = queue.verdicts(2, noHang);
    ASSERT_EQ(verdicts.size(), 2u);
    ASSERT_EQ(verdicts[1], PacketVerdict::accept(2, 0x05000000));  // watching
    auto reversed = key;
    std::swap(reversed.localAddress, reversed.remoteAddress);
    std::swap(reversed.localPort, reversed.remotePort);
    test::Bytes serverHello = {22, 3, 3, 0, 90, 2, 0, 0, 86, 3, 3};
    serverHello.resize(95, 0x33);
    answers.deliver(test::ipPacket(reversed, serverStart, {}, serverHello));
    test::Bytes encrypted = {23, 3, 3, 0, 40};
    encrypted.resize(45, 0x5a);
    auto helloSize = static_cast<std::uint32_t>(test::realisticClientHello("allowed.test").size());
    queue.deliver(3, test::ipPacket(key, 1001 + helloSize, {}, encrypted));
    verdicts = queue.verdicts(3, noHang);
    loop.stop();
    ASSERT_EQ(verdicts.size(), 3u);
    EXPECT_EQ(verdicts[2], PacketVerdict::accept(3, 0x01000000));
    EXPECT_EQ(tracking.settled(1, 0ms), std::vector<FlowKey>{key});
}

TEST_F(QueueLoopTest, StoppingLetsAHeldDropGo) {
    sources.finishesAtOnce = false;
    auto table = makeTable(std::chrono::minutes(10));
    QueueLoop loop(queue, table, resets);
    loop.start();
    deliverFlow(test::realisticClientHello("blocked.test"));
    ASSERT_EQ(queue.verdicts(1, noHang).size(), 1u);  // the SYN; the hello waits for its source
    loop.stop();
    auto verdicts = queue.verdicts(2, noHang);
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[1], PacketVerdict::accept(2, 0x02000000));
    EXPECT_EQ(table.trackedCount(), 0u);
}

// The ruleset's sign that the server has answered the connection.
constexpr std::uint32_t serverAnswered = 0x04000000;

TEST_F(QueueLoopTest, TheServerIsResetAfterTheVerdictThatRejectsItsFlow) {
    queue.mark = serverAnswered;
    auto table = makeTable(std::chrono::minutes(10));
    QueueLoop loop(queue, table, resets);
    loop.start();
    deliverFlow(test::realisticClientHello("blocked.test"));
    ASSERT_EQ(queue.verdicts(2, noHang).size(), 2u);
    loop.stop();
    auto sent = resets.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].reset.key, test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443));
    EXPECT_EQ(sent[0].reset.sequence, 1001u);
    // The kernel has rejected the client's packet before the server hears.
    EXPECT_EQ(sent[0].verdictsBefore, 2u);
}

TEST_F(QueueLoopTest, AResetThatCannotBeSentIsLoggedOnceAndTheVerdictsStillGoOut) {
    queue.mark = serverAnswered;
    resets.failure = "The filter cannot reset the server 198.51.100.7 port 443: Operation not permitted";
    auto table = makeTable(std::chrono::minutes(10));
    QueueLoop loop(queue, table, resets);
    loop.start();
    deliverFlow(test::realisticClientHello("blocked.test"));
    auto other = test::flowKey(IpFamily::v4, IpPacket::tcp, 40001, 443);
    queue.deliver(3, test::ipPacket(other, 1, {}, test::realisticClientHello("blocked.test")));
    auto verdicts = queue.verdicts(3, noHang);
    ASSERT_EQ(verdicts.size(), 3u);
    loop.stop();
    EXPECT_EQ(verdicts[2], PacketVerdict::accept(3, 0x02000000));
    EXPECT_EQ(resets.sent().size(), 2u);
    EXPECT_TRUE(logs.containsPrefix(LogLevel::error, "The filter cannot reset the server 198.51.100.7 port 443"));
    auto records = logs.records();
    auto errors = std::count_if(records.begin(), records.end(), [](const auto& r) { return r.level == LogLevel::error; });
    EXPECT_EQ(errors, 1);
}

// Whether `done` holds within the time that tells a hang from an answer.
bool within(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + noHang;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The log's copy of a SYN is handled before a queued packet read at the
// same time: it was written before the packet could be queued.
TEST_F(QueueLoopTest, ASynsCopyIsHandledBeforeThePacketsQueuedWithIt) {
    auto table = makeTable(std::chrono::minutes(10));
    test::FakePacketLog log;
    auto key = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
    log.deliver(test::ipPacket(key, 1000, {.syn = true, .ack = false}));
    // Bytes after a gap from where the SYN says the stream starts: kept and
    // passed undecided. Read as a fresh start, they would pass as a
    // continuation with the allowed mark.
    queue.deliver(1, test::ipPacket(key, 1001 + 600, {}, test::bytesOfText("\x17\x03\x03 application data")));
    QueueLoop loop(queue, table, resets, nullptr, &log);
    loop.start();
    auto verdicts = queue.verdicts(1, noHang);
    loop.stop();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0], PacketVerdict::accept(1, 0));
    EXPECT_EQ(table.counters().synCopies, 1u);
}

// Copies were lost: the connections listed then without a decision are
// kept as those open at the start, so one whose SYN was lost is dropped at
// its next data while something is blocked; one whose copy comes after
// the loss is read as always.
TEST_F(QueueLoopTest, AfterALossAConnectionWithoutADecisionIsDroppedAtItsNextData) {
    auto table = makeTable(std::chrono::minutes(10));
    test::FakePacketLog log;
    test::FakeConnectionTracking tracking;
    QueueLoop loop(queue, table, resets, &tracking, &log);
    loop.start();
    auto lost = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
    auto after = test::flowKey(IpFamily::v4, IpPacket::tcp, 40001, 443);
    auto hello = test::realisticClientHello("allowed.test");
    auto encrypted = test::bytesOfText("\x17\x03\x03\x00\x05hello");
    hello.insert(hello.end(), encrypted.begin(), encrypted.end());
    // The table saw the pair's older connection open.
    log.deliver(test::ipPacket(lost, 1000, {.syn = true, .ack = false}));
    ASSERT_TRUE(within([&] { return log.allTaken(); }));
    tracking.setLive({{lost, 0}, {after, 0}});
    log.lose();
    ASSERT_TRUE(within([&] { return logs.containsPrefix(LogLevel::error, "The filter lost copies of SYNs"); }));
    log.deliver(test::ipPacket(after, 5000, {.syn = true, .ack = false}));
    ASSERT_TRUE(within([&] { return log.allTaken(); }));
    queue.deliver(1, test::ipPacket(lost, 1001, {}, hello));
    queue.deliver(2, test::ipPacket(after, 5001, {}, hello));
    auto verdicts = queue.verdicts(2, noHang);
    loop.stop();
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0], PacketVerdict::accept(1, 0x02000000));
    EXPECT_EQ(verdicts[1], PacketVerdict::accept(2, 0x01000000));
    EXPECT_TRUE(logs.containsPrefix(LogLevel::error, "The filter lost copies of SYNs (1 times since the last report); "
                                                     "it keeps 2 connections"));
}

}  // namespace
}  // namespace kestrand
