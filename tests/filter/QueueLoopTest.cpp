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
    test::FakePacketLog answers;
    QueueLoop loop(queue, table, resets, &tracking, &answers);
    loop.start();
    auto live = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
    auto ended = test::flowKey(IpFamily::v6, IpPacket::tcp, 40001, 443);
    auto allowed = test::flowKey(IpFamily::v4, IpPacket::tcp, 40002, 443);
    const test::TcpFlags syn{.syn = true, .ack = false};
    const std::uint32_t serverStart = 7000;
    queue.deliver(1, test::ipPacket(live, 999, syn));
    queue.deliver(2, test::ipPacket(ended, 999, syn));
    queue.deliver(3, test::ipPacket(allowed, 999, syn));
    std::uint32_t id = 4;
    for (const auto& [key, name] : {std::pair{live, "blocked.test"}, {ended, "blocked.test"}, {allowed, "allowed.test"}})
        queue.deliver(id++, test::ipPacket(key, 1000, {.acknowledges = serverStart}, test::realisticClientHello(name)));
    ASSERT_EQ(queue.verdicts(6, noHang).size(), 6u);
    // Let through while nothing is blocked, each is settled by its
    // server's ServerHello, and then only its name is kept.
    test::Bytes serverHello = {22, 3, 3, 0, 90, 2, 0, 0, 86, 3, 3};
    serverHello.resize(95, 0x33);
    for (const auto& [key, name] : {std::pair{live, "blocked.test"}, {ended, "blocked.test"}, {allowed, "allowed.test"}}) {
        auto reversed = key;
        std::swap(reversed.localAddress, reversed.remoteAddress);
        std::swap(reversed.localPort, reversed.remotePort);
        auto end = 1000 + static_cast<std::uint32_t>(test::realisticClientHello(name).size());
        answers.deliver(test::ipPacket(reversed, serverStart, {.acknowledges = end}, serverHello));
    }
    ASSERT_EQ(tracking.settled(3, noHang).size(), 3u);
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
    QueueLoop loop(queue, table, resets, &tracking, &quiet);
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
    auto helloSize = static_cast<std::uint32_t>(test::realisticClientHello("allowed.test").size());
    answers.deliver(test::ipPacket(reversed, serverStart, {.acknowledges = 1001 + helloSize}, serverHello));
    test::Bytes encrypted = {23, 3, 3, 0, 40};
    encrypted.resize(45, 0x5a);
    queue.deliver(3, test::ipPacket(key, 1001 + helloSize, {}, encrypted));
    verdicts = queue.verdicts(3, noHang);
    loop.stop();
    ASSERT_EQ(verdicts.size(), 3u);
    EXPECT_EQ(verdicts[2], PacketVerdict::accept(3, 0x01000000));
    EXPECT_EQ(tracking.settled(1, 0ms), std::vector<FlowKey>{key});
}

// Past the bound of kept names, the name a server's answer settles makes
// room by closing the oldest connection: at once, not at the next queued
// packet, which the pushed-out connection (let through, and so not queued)
// could otherwise outrun with a request a block no longer reaches.
TEST_F(QueueLoopTest, AConnectionPushedOutByASettledNameIsClosedWithoutAnotherPacket) {
    FlowTableLimits limits;
    limits.sourceWait = std::chrono::minutes(10);
    limits.connectionNames = 1;
    FlowTable table(provider, sources, *FlowMarks::fromMask(0x0f000000), limits);
    test::FakeConnectionTracking tracking;
    test::FakePacketLog answers;
    QueueLoop loop(queue, table, resets, &tracking, &answers);
    loop.start();
    const std::uint32_t serverStart = 7000;
    test::Bytes serverHello = {22, 3, 3, 0, 90, 2, 0, 0, 86, 3, 3};
    serverHello.resize(95, 0x33);
    const auto hello = test::realisticClientHello("allowed.test");
    std::vector<FlowKey> keys;
    for (std::uint16_t port : {40000, 40001}) {
        auto key = test::flowKey(IpFamily::v4, IpPacket::tcp, port, 443);
        keys.push_back(key);
        const auto id = static_cast<std::uint32_t>(2 * keys.size());
        queue.deliver(id - 1, test::ipPacket(key, 1000, {.syn = true, .ack = false}));
        queue.deliver(id, test::ipPacket(key, 1001, {.acknowledges = serverStart}, hello));
        ASSERT_EQ(queue.verdicts(id, noHang).size(), id);
        auto reversed = key;
        std::swap(reversed.localAddress, reversed.remoteAddress);
        std::swap(reversed.localPort, reversed.remotePort);
        answers.deliver(test::ipPacket(reversed, serverStart,
                                       {.acknowledges = 1001 + static_cast<std::uint32_t>(hello.size())}, serverHello));
        ASSERT_EQ(tracking.settled(keys.size(), noHang).size(), keys.size());
    }
    EXPECT_EQ(tracking.closed(1, noHang), std::vector<FlowKey>{keys[0]});
    loop.stop();
}

// Two local flows watch their servers' answers: one to a port that nat
// OUTPUT sent on to a server elsewhere, whose answer comes from that
// server's own address, and one without translation. Only the first
// answer's connection is looked up in the kernel's table, and both settle
// their flows.
TEST_F(QueueLoopTest, AnAnswerFromATranslatedAddressSettlesItsFlowByItsConnection) {
    auto table = makeTable(std::chrono::minutes(10));
    test::FakeConnectionTracking tracking;
    test::FakePacketLog answers;
    queue.uid = 1000;
    QueueLoop loop(queue, table, resets, &tracking, &answers);
    loop.start();
    auto asked = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 8443);
    auto plain = test::flowKey(IpFamily::v4, IpPacket::tcp, 40001, 443);
    const std::uint32_t serverStart = 7000;
    auto hello = test::realisticClientHello("allowed.test");
    std::uint32_t id = 0;
    for (const auto& key : {asked, plain}) {
        queue.deliver(++id, test::ipPacket(key, 1000, {.syn = true, .ack = false}));
        queue.deliver(++id, test::ipPacket(key, 1001, {.acknowledges = serverStart}, hello));
    }
    auto verdicts = queue.verdicts(4, noHang);
    ASSERT_EQ(verdicts.size(), 4u);
    ASSERT_EQ(verdicts[1], PacketVerdict::accept(2, 0x05000000));  // watching
    ASSERT_EQ(verdicts[3], PacketVerdict::accept(4, 0x05000000));
    // What the server's answers name: the translated server, and the
    // plain flow's own.
    auto translated = asked;
    inet_pton(AF_INET, "203.0.113.9", translated.remoteAddress.data());
    translated.remotePort = 443;
    tracking.setOriginal(translated, asked);
    test::Bytes serverHello = {22, 3, 3, 0, 90, 2, 0, 0, 86, 3, 3};
    serverHello.resize(95, 0x33);
    const test::TcpFlags answer{.acknowledges = 1001 + static_cast<std::uint32_t>(hello.size())};
    for (auto from : {translated, plain}) {
        std::swap(from.localAddress, from.remoteAddress);
        std::swap(from.localPort, from.remotePort);
        answers.deliver(test::ipPacket(from, serverStart, answer, serverHello));
    }
    auto settled = tracking.settled(2, noHang);
    loop.stop();
    EXPECT_EQ(settled, (std::vector<FlowKey>{asked, plain}));
    EXPECT_EQ(tracking.askedForOriginals(), std::vector<FlowKey>{translated});
}

TEST_F(QueueLoopTest, StoppingLetsAHeldDropGo) {
    sources.finishesAtOnce = false;
    auto table = makeTable(std::chrono::minutes(10));
    QueueLoop loop(queue, table, resets);
    loop.start();
    deliverFlow(test::realisticClientHello("blocked.test"));
    ASSERT_EQ(queue.verdicts(1, noHang).size(), 1u);  // the SYN; the hello waits for its source
    // Stopped only once the hello is read: a packet still in the queue is
    // the kernel's to let go, not the loop's.
    ASSERT_TRUE(queue.allTaken(noHang));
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

// Connection 1 ended and connection 2 opened over the same address pair:
// the kernel told the end before it queued connection 2's SYN. Read with
// the queue's packets, the end is handled before them, so it never takes
// connection 2's flow away halfway through its hello.
TEST_F(QueueLoopTest, AnEndToldBeforeQueuedPacketsIsHandledBeforeThem) {
    auto table = makeTable(std::chrono::minutes(10));
    test::FakeConnectionTracking tracking;
    QueueLoop loop(queue, table, resets, &tracking);
    loop.start();
    auto key = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
    queue.deliver(1, test::ipPacket(key, 1000, {.syn = true, .ack = false}));
    ASSERT_EQ(queue.verdicts(1, noHang).size(), 1u);
    tracking.endUnsignalled(key);
    auto hello = test::realisticClientHello("blocked.test", 2000);
    queue.deliver(2, test::ipPacket(key, 90000, {.syn = true, .ack = false}));
    queue.deliver(3, test::ipPacket(key, 90001, {}, test::Bytes(hello.begin(), hello.begin() + 1000)));
    ASSERT_EQ(queue.verdicts(3, noHang).size(), 3u);
    // The end's event is seen late; it was handled already.
    tracking.signalEnded();
    queue.deliver(4, test::ipPacket(key, 91001, {}, test::Bytes(hello.begin() + 1000, hello.end())));
    auto verdicts = queue.verdicts(4, noHang);
    loop.stop();
    ASSERT_EQ(verdicts.size(), 4u);
    EXPECT_EQ(verdicts[3], PacketVerdict::accept(4, 0x02000000));  // dropped
}

// Connection 1 opens with data on its SYN and is given up at once;
// connection 2 from the same port opens with another number and sends a
// blocked hello. All of it waits in the queue together, and is handled in
// the order it was queued: connection 1's older SYN never takes over
// connection 2's flow.
TEST_F(QueueLoopTest, AReconnectFromTheSamePortIsHandledInTheOrderItWasQueued) {
    auto table = makeTable(std::chrono::minutes(10));
    auto key = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
    auto hello = test::realisticClientHello("blocked.test", 2000);
    queue.deliver(1, test::ipPacket(key, 1000, {.syn = true, .ack = false},
                                    test::Bytes(hello.begin(), hello.begin() + 1000)));
    // Its ISN a millisecond later, as the kernel picks one for the same pair.
    queue.deliver(2, test::ipPacket(key, 1000 + 15625, {.syn = true, .ack = false}));
    queue.deliver(3, test::ipPacket(key, 1000 + 15626, {}, hello));
    QueueLoop loop(queue, table, resets);
    loop.start();
    auto verdicts = queue.verdicts(3, noHang);
    loop.stop();
    ASSERT_EQ(verdicts.size(), 3u);
    EXPECT_EQ(verdicts[2], PacketVerdict::accept(3, 0x02000000));  // dropped
}

}  // namespace
}  // namespace kestrand
