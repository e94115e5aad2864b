#include "filter/linux/FlowTable.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cctype>
#include <functional>
#include <tuple>

#include "filter/linux/SourceFillingEvents.h"
#include "platform/Calendar.h"
#include "tests/filter/ClientHelloSupport.h"
#include "tests/filter/FakeFilterEvents.h"
#include "tests/filter/FakeSourceFinder.h"
#include "tests/filter/LogCapture.h"
#include "tests/filter/PacketSupport.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/TempDirectory.h"

namespace kestrand {

inline void PrintTo(const PacketVerdict& v, std::ostream* os) {
    *os << "{" << v.packetID << (v.kind == PacketVerdict::Kind::accept ? " accept" : " drop");
    if (v.mark) *os << " mark " << FlowMarks::hex(*v.mark);
    *os << "}";
}

inline void PrintTo(const ServerReset& r, std::ostream* os) {
    *os << "{reset " << r.key.localPort << " -> " << r.key.remoteAddressText() << " port " << r.key.remotePort
        << " seq " << r.sequence << " ack " << r.acknowledgement << "}";
}

namespace {

using test::flowKey;
using test::ipPacket;
using test::TcpFlags;
using Verdicts = std::vector<PacketVerdict>;
using Resets = std::vector<ServerReset>;

constexpr std::uint32_t otherBits = 0x00000042;  // a mark some other program set
constexpr std::uint32_t allowedMark = 0x01000042;
constexpr std::uint32_t droppedMark = 0x02000042;
constexpr std::uint32_t refusedMark = 0x03000042;
// What the ruleset puts in our bits when the server has answered the connection.
constexpr std::uint32_t answeredSign = 0x04000000;
constexpr std::uint32_t undecidedMark = 0x00000042;
// What the ruleset saves to a connection let through watching its
// server's answer: the sign with "allowed".
constexpr std::uint32_t watchingMark = 0x05000042;
constexpr std::uint32_t isn = 0xfffffe00;  // the first bytes wrap past 2^32

const TcpFlags syn{.syn = true, .ack = false};
// A TLS record header that promises 512 bytes.
const test::Bytes partialRecord = {22, 3, 1, 2, 0};
const TcpFlags ack{};

// What a TLS 1.3 client sends once the server has answered its hello.
test::Bytes encryptedRecord() {
    test::Bytes record = {23, 3, 3, 0, 40};
    record.resize(45, 0x5a);
    return record;
}

class FlowTableTest : public testing::Test {
protected:
    void block(std::vector<std::string> hosts) {
        ASSERT_FALSE(cache.update(FilterPlanPush{1, test::planBlocking(std::move(hosts))}, now));
    }

    // The ruleset queues every SYN before it sets the sign that the server
    // answered, except one that connection tracking takes for one of an
    // established connection (`synOverEstablished`).
    std::uint32_t asQueued(const test::PacketBytes& bytes, std::uint32_t mark) const {
        auto parsed = IpPacket::parse(bytes);
        const auto* packet = std::get_if<IpPacket>(&parsed);
        if (!packet || !packet->syn || packet->ack || synOverEstablished || (mark & 0x0f000000) != answeredSign)
            return mark;
        return mark & ~answeredSign;
    }

    Verdicts feed(const test::PacketBytes& bytes) {
        QueuedPacket queued;
        queued.id = ++lastID;
        queued.hardwareProtocol = 0x0800;
        queued.mark = asQueued(bytes, queuedMark);
        queued.bytes = bytes;
        Verdicts out;
        table.handle(queued, now, out);
        return out;
    }

    Verdicts open(const FlowKey& key) { return feed(ipPacket(key, isn, syn)); }
    // The SYN of a connection whose first byte is `first`, to another table.
    Verdicts openTo(FlowTable& other, const FlowKey& key, std::uint32_t first,
                    std::optional<std::uint32_t> uid = std::nullopt,
                    std::optional<std::uint32_t> inInterface = std::nullopt) {
        return feedTo(other, ipPacket(key, first - 1, syn), queuedMark, uid, inInterface);
    }
    // The verdict of the last packet fed alone, with `mark`.
    Verdicts only(std::uint32_t mark) const { return {PacketVerdict::accept(lastID, mark)}; }

    // `bytes` to a table other than the fixture's (one with other limits).
    Verdicts feedTo(FlowTable& other, const test::PacketBytes& bytes) { return feedTo(other, bytes, queuedMark); }
    // `uid`: a local program's account; `inInterface`: the interface a
    // forwarded packet came in through; neither: this machine's, without
    // a socket.
    Verdicts feedTo(FlowTable& other, const test::PacketBytes& bytes, std::uint32_t mark,
                    std::optional<std::uint32_t> uid = std::nullopt,
                    std::optional<std::uint32_t> inInterface = std::nullopt) {
        QueuedPacket queued;
        queued.id = ++lastID;
        queued.mark = asQueued(bytes, mark);
        queued.uid = uid;
        queued.inInterface = inInterface;
        queued.bytes = bytes;
        Verdicts out;
        other.handle(queued, now, out);
        return out;
    }

    // Sends `data` from `offset` on, in segments of `size` bytes, in the given order of segments.
    Verdicts sendData(const FlowKey& key, const test::Bytes& data, std::size_t size, std::vector<std::size_t> order = {}) {
        std::vector<std::pair<std::size_t, test::Bytes>> segments;
        for (std::size_t at = 0; at < data.size(); at += size)
            segments.emplace_back(at, test::Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                  data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + size))));
        if (order.empty())
            for (std::size_t i = 0; i < segments.size(); ++i) order.push_back(i);
        Verdicts all;
        for (auto i : order) {
            auto out = feed(ipPacket(key, isn + 1 + static_cast<std::uint32_t>(segments[i].first), ack, segments[i].second));
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }

    // A local program's segment (it has an account), or a forwarded one's.
    Verdicts feedFrom(std::optional<std::uint32_t> uid, const test::PacketBytes& bytes) {
        return feedTo(table, bytes, queuedMark, uid);
    }

    // The copy of a segment that the server of `key` sent, as the ruleset
    // logs it. `acknowledges`: the client's next byte that it acknowledges
    // (by default the end of helloFrom's hello). `cutAt`: the copy range,
    // which the ruleset cuts the copy at. `ackFlag`: whether it has the
    // ACK flag at all.
    Verdicts serverCopy(const FlowKey& key, std::uint32_t sequence, const test::Bytes& payload,
                        std::uint32_t acknowledges = isn + 2001, std::size_t cutAt = 256, bool ackFlag = true) {
        return serverCopyTo(table, key, sequence, payload, acknowledges, cutAt, ackFlag);
    }
    Verdicts serverCopyTo(FlowTable& to, const FlowKey& key, std::uint32_t sequence, const test::Bytes& payload,
                          std::uint32_t acknowledges, std::size_t cutAt = 256, bool ackFlag = true) {
        auto bytes = serverSegment(key, sequence, TcpFlags{.ack = ackFlag, .acknowledges = acknowledges}, payload);
        bytes.resize(std::min(bytes.size(), cutAt));
        return copyTo(to, bytes, std::nullopt);
    }
    // A segment from the remote end of `key` to its local end.
    static test::PacketBytes serverSegment(const FlowKey& key, std::uint32_t sequence, TcpFlags flags,
                                           const test::Bytes& payload = {}) {
        FlowKey reversed = key;
        std::swap(reversed.localAddress, reversed.remoteAddress);
        std::swap(reversed.localPort, reversed.remotePort);
        return ipPacket(reversed, sequence, flags, payload);
    }
    // A copy of `bytes` as the loop hands it to the table, with the
    // connection it looked up.
    Verdicts copyTo(FlowTable& to, const test::PacketBytes& bytes, std::optional<FlowKey> connection) {
        QueuedPacket copy;
        copy.hardwareProtocol = (bytes[0] >> 4) == 4 ? 0x0800 : 0x86dd;
        copy.bytes = bytes;
        copy.connection = connection;
        Verdicts out;
        to.handleServerCopy(copy, now, out);
        return out;
    }

    // A local client's whole allowed hello in two segments, sent once the
    // handshake told it that the server's bytes start at `serverStart`:
    // the last segment's verdict.
    // `start`: the SYN's number.
    PacketVerdict helloFrom(std::optional<std::uint32_t> uid, const FlowKey& key, const std::string& name,
                            std::uint32_t serverStart, std::uint32_t start = isn) {
        feedFrom(uid, ipPacket(key, start, syn));
        auto hello = test::realisticClientHello(name, 2000);
        TcpFlags flags{.acknowledges = serverStart};
        feedFrom(uid, ipPacket(key, start + 1, flags, test::Bytes(hello.begin(), hello.begin() + 1400)));
        auto last = feedFrom(uid, ipPacket(key, start + 1401, flags, test::Bytes(hello.begin() + 1400, hello.end())));
        return last.at(0);
    }

    // The client's next record after `bytes` sent from `first` (so that no
    // second hello can come any more) and its server's acknowledgement of
    // both: what settles a flow let through, blocked or not.
    void answered(FlowTable& to, const FlowKey& key, std::uint32_t first, const test::Bytes& bytes) {
        const auto end = first + static_cast<std::uint32_t>(bytes.size());
        feedTo(to, ipPacket(key, end, ack, encryptedRecord()));
        serverCopyTo(to, key, 0x5150, {}, end + static_cast<std::uint32_t>(encryptedRecord().size()));
    }

    Verdicts expire(std::chrono::milliseconds later) {
        now.monotonic += later;
        now.wall = now.wall.adding(std::chrono::duration<double>(later).count());
        Verdicts out;
        table.expire(now, out);
        return out;
    }

    // As the ruleset queues a packet of a connection the server has
    // answered: another program's bits, and the sign in ours.
    std::uint32_t queuedMark = otherBits | answeredSign;
    bool synOverEstablished = false;
    std::uint32_t lastID = 0;
    ClockReading now = test::clockAt(test::mondayMorning);
    test::LogCapture logs;
    test::TempDirectory directory;
    RuleCache cache{directory.path()};
    test::FakeFilterEvents recorded;
    SourceFillingEvents events{recorded};
    FilterDataProvider provider{cache, events};
    test::FakeSourceFinder sources;
    FlowTable table{provider, sources, *FlowMarks::fromMask(0x0f000000)};
    FlowKey https = flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
};

// Nothing is held up, nothing looked up; the hello goes on "watching" as
// while anything is blocked, and once its server has answered only the
// name is kept, so that a later block reaches the connection.
TEST_F(FlowTableTest, WithNothingBlockedEveryFlowPassesAndItsNameIsKept) {
    EXPECT_EQ(open(https), Verdicts{PacketVerdict::accept(1, undecidedMark)});
    EXPECT_EQ(sendData(https, test::realisticClientHello("www.blocked.test", 2000), 1400),
              (Verdicts{PacketVerdict::accept(2, undecidedMark), PacketVerdict::accept(3, watchingMark)}));
    auto udp = flowKey(IpFamily::v6, IpPacket::udp, 5000, 443);
    EXPECT_EQ(feed(ipPacket(udp, 0, {}, test::bytesOfText("quic"))), Verdicts{PacketVerdict::accept(4, allowedMark)});
    EXPECT_EQ(table.trackedCount(), 1u);
    answered(table, https, isn + 1, test::realisticClientHello("www.blocked.test", 2000));
    EXPECT_EQ(table.takeConnectionsToSettle(), std::vector<FlowKey>{https});
    EXPECT_TRUE(sources.asked.empty());
    EXPECT_TRUE(recorded.takeReports().empty());
    EXPECT_EQ(table.trackedCount(), 0u);
    EXPECT_EQ(table.heldBytes(), 0u);
    EXPECT_EQ(table.namedCount(), 2u);
}

TEST_F(FlowTableTest, ABlockedServerNameIsRejectedOnceAndReportedWithItsSource) {
    block({"blocked.test"});
    EXPECT_EQ(open(https), Verdicts{PacketVerdict::accept(1, undecidedMark)});
    EXPECT_EQ(feed(ipPacket(https, isn + 1, ack)), Verdicts{PacketVerdict::accept(2, undecidedMark)});  // handshake
    auto verdicts = sendData(https, test::realisticClientHello("www.blocked.test", 2000), 1400);
    // Two segments: the first goes on at once, the second completes the
    // hello and carries the drop (the ruleset resets the connection).
    EXPECT_EQ(verdicts, (Verdicts{PacketVerdict::accept(3, undecidedMark), PacketVerdict::accept(4, droppedMark)}));
    auto reports = recorded.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].host, "www.blocked.test");
    EXPECT_EQ(reports[0].sourceID, "/usr/bin/curl");
    EXPECT_EQ(sources.asked, std::vector<FlowKey>{https});
    EXPECT_EQ(table.trackedCount(), 0u);
    EXPECT_EQ(table.heldBytes(), 0u);
}

// While anything is blocked the allow waits for the server to acknowledge
// what was judged: the hello goes on "watching", the next record passes
// undecided, and the server's answer settles the flow.
TEST_F(FlowTableTest, AnAllowedFlowPassesEverySegmentAtOnceAndItsServersAnswerSettlesIt) {
    block({"blocked.test"});
    open(https);
    auto hello = test::realisticClientHello("allowed.test", 2000);
    auto verdicts = sendData(https, hello, 536, {3, 1, 0, 2});  // out of order, small segments
    // Nothing waits: every segment goes on undecided, their bytes kept; the
    // hello is allowed, but a second one may follow a HelloRetryRequest.
    EXPECT_EQ(verdicts, (Verdicts{PacketVerdict::accept(2, undecidedMark), PacketVerdict::accept(3, undecidedMark),
                                  PacketVerdict::accept(4, undecidedMark), PacketVerdict::accept(5, watchingMark)}));
    EXPECT_EQ(table.trackedCount(), 1u);
    // The client's next record is encrypted: no hello can come any more,
    // but what was judged is not acknowledged yet.
    auto next = feed(ipPacket(https, isn + 2001, ack, encryptedRecord()));
    EXPECT_EQ(next, only(undecidedMark));
    EXPECT_EQ(table.trackedCount(), 1u);
    serverCopy(https, 0x5150, {}, isn + 2046);
    EXPECT_EQ(table.takeConnectionsToSettle(), std::vector<FlowKey>{https});
    EXPECT_EQ(table.heldBytes(), 0u);
    EXPECT_TRUE(recorded.takeReports().empty());
    EXPECT_TRUE(sources.asked.empty());  // only a drop looks up the program
    // Packets that were queued before the connection's mark changed.
    auto queuedBefore = feed(ipPacket(https, isn + 2046, ack));
    EXPECT_EQ(queuedBefore, only(allowedMark));
}

TEST_F(FlowTableTest, ASecondHelloAfterAHelloRetryRequestIsJudgedToo) {
    block({"blocked.test"});
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        auto key = flowKey(family, IpPacket::tcp, 40010, 443);
        open(key);
        auto first = test::realisticClientHello("allowed.test", 600);
        auto second = test::realisticClientHello("blocked.test", 600);
        test::Bytes changeCipherSpec = {20, 3, 3, 0, 1, 1};
        EXPECT_EQ(sendData(key, first, 600).back().mark, watchingMark);
        // The server's HelloRetryRequest comes back; the client answers.
        test::Bytes next = changeCipherSpec;
        next.insert(next.end(), second.begin(), second.end());
        auto out = feed(ipPacket(key, isn + 601, {.acknowledges = 0x5150}, next));
        EXPECT_EQ(out, Verdicts{PacketVerdict::accept(lastID, droppedMark)});
        EXPECT_EQ(table.takeServerResets(), (Resets{ServerReset{key, isn + 601, 0x5150}}));
    }
    auto reports = recorded.takeReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].host, "blocked.test");
}

TEST_F(FlowTableTest, AClientHelloSplitInManySegmentsIsStillRead) {
    block({"blocked.test"});
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        auto key = flowKey(family, IpPacket::tcp, 40001, 443);
        open(key);
        auto verdicts = sendData(key, test::realisticClientHello("blocked.test", 2000), 88);
        ASSERT_EQ(verdicts.size(), 23u);
        EXPECT_TRUE(std::all_of(verdicts.begin(), verdicts.end() - 1,
                                [](const auto& v) { return v.mark == undecidedMark; }));
        EXPECT_EQ(verdicts.back().mark, droppedMark);
    }
    EXPECT_EQ(recorded.takeReports().size(), 2u);
}

// The longest hello a server reads, its name last, in many small
// segments: however far past the flow's first byte a segment lies, it is
// the connection's, and only the one that completes the hello decides.
TEST_F(FlowTableTest, TheLongestHelloIsReadToItsEndInSmallSegments) {
    block({"blocked.test"});
    struct Way {
        const char* what;
        std::size_t recordSize;
        std::size_t segmentSize;
    };
    std::uint16_t port = 41000;
    for (const auto& way : {Way{"records of 16 KiB, segments of 100 bytes", 16384, 100},
                            Way{"records of one byte, segments of 16 KiB", 1, 16384}}) {
        for (const std::string name : {"allowed.test", "blocked.test"}) {
            auto key = flowKey(IpFamily::v4, IpPacket::tcp, port++, 443);
            open(key);
            auto stream = test::handshakeRecords(test::longestClientHello(name), way.recordSize);
            ASSERT_GT(stream.size(), 131072u) << way.what;
            auto verdicts = sendData(key, stream, way.segmentSize);
            ASSERT_EQ(verdicts.size(), (stream.size() + way.segmentSize - 1) / way.segmentSize) << way.what;
            EXPECT_TRUE(std::all_of(verdicts.begin(), verdicts.end() - 1,
                                    [](const auto& v) { return v.mark == undecidedMark; }))
                << way.what << " " << name;
            // An allowed hello that offers TLS 1.3 waits for the client's
            // next records; a blocked one is dropped as it completes.
            EXPECT_EQ(verdicts.back().mark, name == "blocked.test" ? droppedMark : undecidedMark)
                << way.what << " " << name;
        }
    }
    EXPECT_EQ(recorded.takeReports().size(), 2u);
}

TEST_F(FlowTableTest, AnHttpHostIsReadOnAnyPort) {
    block({"blocked.test"});
    auto http = flowKey(IpFamily::v4, IpPacket::tcp, 40002, 8080);
    open(http);
    auto request = test::bytesOfText("GET / HTTP/1.1\r\nHost: blocked.test\r\nAccept: */*\r\n\r\n");
    // The segment that completes the Host line decides; the rest of the
    // request finds the connection dropped.
    EXPECT_EQ(sendData(http, request, 20), (Verdicts{PacketVerdict::accept(2, undecidedMark),
                                                       PacketVerdict::accept(3, droppedMark),
                                                       PacketVerdict::accept(4, droppedMark)}));
}

// Requests one after another on a cleartext keep-alive connection: the
// pieces in which they are sent, and what became of each piece.
struct KeepAliveCase {
    const char* what;
    std::vector<std::string> pieces;
    std::vector<std::uint32_t> marks;
    // Where the server's reset starts, from the flow's first byte.
    std::optional<std::uint32_t> resetAt;
};

void PrintTo(const KeepAliveCase& c, std::ostream* os) { *os << c.what; }

class KeepAlive : public FlowTableTest, public testing::WithParamInterface<KeepAliveCase> {};

TEST_P(KeepAlive, EveryRequestIsJudged) {
    const auto& c = GetParam();
    block({"blocked.test"});
    auto key = flowKey(IpFamily::v6, IpPacket::tcp, 40020, 80);
    open(key);
    std::uint32_t at = 0;
    std::vector<std::uint32_t> marks;
    for (const auto& piece : c.pieces) {
        auto out = feed(ipPacket(key, isn + 1 + at, {.acknowledges = 0x5150}, test::bytesOfText(piece)));
        for (const auto& v : out) marks.push_back(v.mark.value_or(0));
        at += static_cast<std::uint32_t>(piece.size());
    }
    EXPECT_EQ(marks, c.marks) << c.what;
    auto resets = table.takeServerResets();
    if (c.resetAt) {
        EXPECT_EQ(resets, (Resets{ServerReset{key, isn + 1 + *c.resetAt, 0x5150}})) << c.what;
    } else {
        EXPECT_TRUE(resets.empty()) << c.what;
    }
}

const std::string allowedGet = "GET /a HTTP/1.1\r\nHost: allowed.test\r\n\r\n";
const std::string blockedGet = "GET /b HTTP/1.1\r\nHost: blocked.test\r\n\r\n";
const std::string allowedPost = "POST /u HTTP/1.1\r\nHost: allowed.test\r\nContent-Length: 300000\r\n\r\n";
const std::string chunkedPost = "POST / HTTP/1.1\r\nHost: allowed.test\r\nTransfer-Encoding: chunked\r\n\r\n";
std::uint32_t sizeOf(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }
constexpr auto u = undecidedMark;
constexpr auto d = droppedMark;

INSTANTIATE_TEST_SUITE_P(
    FlowTable, KeepAlive,
    testing::Values(
        KeepAliveCase{"an allowed request, then a blocked one", {allowedGet, blockedGet}, {u, d}, sizeOf(allowedGet)},
        KeepAliveCase{"both in one segment", {allowedGet + blockedGet}, {d}, 0},
        KeepAliveCase{"three allowed requests", {allowedGet, allowedGet, allowedGet}, {u, u, u}, {}},
        KeepAliveCase{"the second request split", {allowedGet + "GET /b HTTP/1.1\r\nHo", "st: blocked.test\r\n\r\n"},
                      {u, d}, sizeOf(allowedGet) + 19},
        // 300,000 bytes of body in segments of 1,400 pass unread, far past
        // the connection's first byte.
        KeepAliveCase{"a long body, then a blocked request",
                      [] {
                          std::vector<std::string> pieces{allowedPost};
                          for (std::size_t left = 300000; left > 0; left -= std::min<std::size_t>(left, 1400))
                              pieces.push_back(std::string(std::min<std::size_t>(left, 1400), 'b'));
                          pieces.push_back(blockedGet);
                          return pieces;
                      }(),
                      [] {
                          std::vector<std::uint32_t> marks(1 + 215, u);
                          marks.push_back(d);
                          return marks;
                      }(),
                      sizeOf(allowedPost) + 300000},
        KeepAliveCase{"a chunked body, then a blocked request",
                      {chunkedPost, "4\r\nabcd\r\n", "0\r\n\r\n" + blockedGet}, {u, u, d}, sizeOf(chunkedPost) + 9},
        // What follows is no request (a WebSocket, a tunnel): the
        // connection is allowed from there on, once its server has
        // acknowledged what was judged.
        KeepAliveCase{"an allowed request, then other bytes", {allowedGet, "\x81\x05hello"}, {u, watchingMark}, {}}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Besides the request being read, it keeps only the requests judged in
// the last minute, to hold copies sent again to.
TEST_F(FlowTableTest, AKeptAliveConnectionHoldsOnlyWhatItJudgedLately) {
    block({"blocked.test"});
    auto key = flowKey(IpFamily::v4, IpPacket::tcp, 40021, 80);
    open(key);
    std::uint32_t at = 0;
    for (int i = 0; i < 1000; ++i) {
        expire(std::chrono::milliseconds(100));
        auto out = feed(ipPacket(key, isn + 1 + at, ack, test::bytesOfText(allowedGet)));
        ASSERT_EQ(out, Verdicts{PacketVerdict::accept(lastID, undecidedMark)});
        at += static_cast<std::uint32_t>(allowedGet.size());
    }
    EXPECT_LE(table.heldBytes(), 601 * allowedGet.size());
    EXPECT_GE(table.heldBytes(), 599 * allowedGet.size());
    EXPECT_EQ(table.trackedCount(), 1u);
}

TEST_F(FlowTableTest, APartialRecordGoesOnAtOnceAndNothingWaitsForMore) {
    block({"blocked.test"});
    open(https);
    // A record header that promises 512 bytes, and then 95 of them only.
    test::Bytes partial = {22, 3, 1, 2, 0};
    partial.resize(100, 1);
    EXPECT_EQ(sendData(https, partial, 100), Verdicts{PacketVerdict::accept(2, undecidedMark)});
    EXPECT_FALSE(table.nextDeadline(now.monotonic));
    EXPECT_TRUE(expire(std::chrono::seconds(10)).empty());
    // Its copy is still read when the rest comes.
    EXPECT_EQ(table.trackedCount(), 1u);
    EXPECT_EQ(table.heldBytes(), 100u);
}

TEST_F(FlowTableTest, ARetransmissionGoesOnAndTheFirstCopyOfItsBytesCounts) {
    block({"blocked.test"});
    open(https);
    auto hello = test::realisticClientHello("allowed.test", 2000);
    test::Bytes first(hello.begin(), hello.begin() + 1000);
    EXPECT_EQ(feed(ipPacket(https, isn + 1, ack, first)), Verdicts{PacketVerdict::accept(2, undecidedMark)});
    // The same bytes again, and a segment that overlaps them with the same bytes.
    EXPECT_EQ(feed(ipPacket(https, isn + 1, ack, first)), Verdicts{PacketVerdict::accept(3, undecidedMark)});
    test::Bytes overlapping(hello.begin() + 500, hello.begin() + 1000);
    EXPECT_EQ(feed(ipPacket(https, isn + 501, ack, overlapping)), Verdicts{PacketVerdict::accept(4, undecidedMark)});
    test::Bytes rest(hello.begin() + 1000, hello.end());
    rest.insert(rest.end(), {23, 3, 3, 0, 0});  // and the client's next record: encrypted
    EXPECT_EQ(feed(ipPacket(https, isn + 1001, ack, rest)), Verdicts{PacketVerdict::accept(5, watchingMark)});
    // The first segment again, while the allow waits for the server's
    // answer: held to what was judged, the same bytes go on.
    EXPECT_EQ(feed(ipPacket(https, isn + 1, ack, first)), Verdicts{PacketVerdict::accept(6, undecidedMark)});
}

// The server's stack may keep the later of two different copies of the
// same bytes; the reassembly keeps the first. A decoy naming an allowed
// host, then bytes over it naming a blocked one: what was read is not what
// the server reads, so the flow is dropped while anything is blocked.
TEST_F(FlowTableTest, OverlappingSegmentsWithOtherBytesDropTheFlowWhileSomethingIsBlocked) {
    block({"blocked.test"});
    auto decoy = test::realisticClientHello("allowed.test", 2000);
    auto real = test::realisticClientHello("blocked.test", 2000);
    // The decoy's first half, then the real hello's first 1400 bytes
    // over it.
    open(https);
    test::Bytes decoyHead(decoy.begin(), decoy.begin() + 1000);
    EXPECT_EQ(feed(ipPacket(https, isn + 1, ack, decoyHead)), Verdicts{PacketVerdict::accept(2, undecidedMark)});
    test::Bytes realHead(real.begin(), real.begin() + 1400);
    EXPECT_EQ(feed(ipPacket(https, isn + 1, ack, realHead)), Verdicts{PacketVerdict::accept(3, droppedMark)});
    EXPECT_EQ(table.counters().droppedUnreadable, 1u);
    EXPECT_EQ(table.trackedCount(), 0u);
    EXPECT_EQ(table.heldBytes(), 0u);
    // Decided: the rest of that connection gets the same verdict.
    test::Bytes decoyTail(decoy.begin() + 1000, decoy.end());
    EXPECT_EQ(feed(ipPacket(https, isn + 1001, ack, decoyTail)), Verdicts{PacketVerdict::accept(4, droppedMark)});
    // Once nothing is blocked, other bytes over a kept copy are no reason
    // to drop: the flow goes on, read no more as its server reads it, so
    // that the next block closes it.
    auto later = flowKey(IpFamily::v6, IpPacket::tcp, 40010, 443);
    open(later);
    feed(ipPacket(later, isn + 1, ack, decoyHead));
    block({});
    EXPECT_EQ(feed(ipPacket(later, isn + 1, ack, realHead)), Verdicts{PacketVerdict::accept(7, undecidedMark)});
    test::Bytes realTail(real.begin() + 1400, real.end());
    EXPECT_EQ(feed(ipPacket(later, isn + 1401, ack, realTail)), Verdicts{PacketVerdict::accept(8, undecidedMark)});
    EXPECT_EQ(table.counters().droppedUnreadable, 1u);
    block({"other.test"});
    EXPECT_EQ(feed(ipPacket(later, isn + 2001, ack, encryptedRecord())),
              Verdicts{PacketVerdict::accept(9, droppedMark)});
    EXPECT_EQ(table.counters().droppedUnreadable, 2u);
}

struct ReadOtherwiseCase {
    const char* what;
    // Segments (offset from the first byte, bytes, urgent) as the client sends them.
    std::vector<std::tuple<std::uint32_t, test::Bytes, bool>> segments;
    // Whether the last one goes on watching its server's answer (an
    // urgent byte came after the first bytes were read) or undecided (the
    // first bytes were read otherwise).
    bool watches;
};

void PrintTo(const ReadOtherwiseCase& c, std::ostream* os) { *os << c.what; }

class ReadOtherwiseBeforeABlock : public FlowTableTest, public testing::WithParamInterface<ReadOtherwiseCase> {};

// Let through while nothing is blocked, but read otherwise than its
// server reads it: the name the filter read (allowed.test, or
// blocked.tesXt) is not the server's, so a block reaches the connection
// whatever it blocks, and its next data closes it at both ends. Its
// server's answer, come before the block or after it, settles nothing.
TEST_P(ReadOtherwiseBeforeABlock, IsClosedByTheNextBlock) {
    const auto& c = GetParam();
    for (bool answeredFirst : {false, true}) {
        const auto key = flowKey(IpFamily::v4, IpPacket::tcp, answeredFirst ? 40001 : 40002, 443);
        feed(ipPacket(key, isn, syn));
        Verdicts last;
        std::uint32_t end = 0;
        for (const auto& [offset, bytes, urgent] : c.segments) {
            last = feed(ipPacket(key, isn + 1 + offset, {.urg = urgent, .acknowledges = 77}, bytes));
            end = std::max(end, offset + static_cast<std::uint32_t>(bytes.size()));
        }
        ASSERT_EQ(last.size(), 1u) << c.what;
        EXPECT_EQ(last[0].mark, c.watches ? watchingMark : undecidedMark) << c.what;
        const auto next = isn + 1 + end;
        // Settled while nothing is blocked, it keeps no name, and the block
        // reopens it; settled by nothing once a block has started.
        if (answeredFirst) serverCopy(key, 0x5150, {}, next);
        block({"blocked.test"});
        const bool settled = answeredFirst && c.watches;
        EXPECT_EQ(table.connectionsToReopen(now), settled ? std::vector<FlowKey>{key} : std::vector<FlowKey>{})
            << c.what;
        if (!answeredFirst) serverCopy(key, 0x5150, {}, next);
        EXPECT_EQ(table.takeConnectionsToSettle(), settled ? std::vector<FlowKey>{key} : std::vector<FlowKey>{})
            << c.what;
        const auto id = lastID + 1;
        EXPECT_EQ(feed(ipPacket(key, next, {.acknowledges = 77}, {23, 3, 3, 0, 1, 0})),
                  Verdicts{PacketVerdict::accept(id, droppedMark)})
            << c.what;
        EXPECT_EQ(table.takeServerResets(), (Resets{ServerReset{key, next, 77}})) << c.what;
        EXPECT_EQ(table.namedCount(), 0u) << c.what;
        block({});
    }
}

// "blocked.tes", an urgent "X", then the rest; and a decoy hello for
// allowed.test with the blocked one's first bytes sent over it.
ReadOtherwiseCase urgentInsideTheName() {
    auto hello = test::realisticClientHello("blocked.test", 600);
    auto cut = static_cast<std::uint32_t>(
        std::search(hello.begin(), hello.end(), std::begin("blocked.tes"), std::end("blocked.tes") - 1) -
        hello.begin() + 11);
    return {"an urgent byte inside the name",
            {{0, test::Bytes(hello.begin(), hello.begin() + cut), false},
             {cut, test::bytesOfText("X"), true},
             {cut + 1, test::Bytes(hello.begin() + cut, hello.end()), false}},
            true};
}

ReadOtherwiseCase overlapWithOtherBytes() {
    auto decoy = test::realisticClientHello("allowed.test", 2000);
    auto real = test::realisticClientHello("blocked.test", 2000);
    return {"other bytes over a decoy",
            {{0, test::Bytes(decoy.begin(), decoy.begin() + 1000), false},
             {0, test::Bytes(real.begin(), real.begin() + 1400), false},
             {1400, test::Bytes(real.begin() + 1400, real.end()), false}},
            false};
}

INSTANTIATE_TEST_SUITE_P(FlowTable, ReadOtherwiseBeforeABlock,
                         testing::Values(urgentInsideTheName(), overlapWithOtherBytes()), [](const auto& info) {
                             std::string name = info.param.what;
                             std::erase_if(name, [](char ch) { return ch == ' '; });
                             return name;
                         });

// The server's stack takes the urgent byte out of the stream its program
// reads (unless the program asks otherwise): "blocked.tesXt" with an
// urgent X reaches it as blocked.test.
TEST_F(FlowTableTest, UrgentDataDropsAnUndecidedFlowWhileSomethingIsBlocked) {
    block({"blocked.test"});
    auto hello = test::realisticClientHello("blocked.test", 600);
    auto cut = static_cast<std::ptrdiff_t>(std::search(hello.begin(), hello.end(), std::begin("blocked.tes"),
                                                       std::end("blocked.tes") - 1) - hello.begin()) + 11;
    test::Bytes head(hello.begin(), hello.begin() + cut);
    test::Bytes tail(hello.begin() + cut, hello.end());
    open(https);
    EXPECT_EQ(feed(ipPacket(https, isn + 1, ack, head)), Verdicts{PacketVerdict::accept(2, undecidedMark)});
    EXPECT_EQ(feed(ipPacket(https, isn + 1 + static_cast<std::uint32_t>(cut), {.urg = true}, test::bytesOfText("X"))),
              Verdicts{PacketVerdict::accept(3, droppedMark)});
    EXPECT_EQ(table.counters().droppedUnreadable, 1u);
    // A segment without data can carry the flag for bytes still to come.
    auto before = flowKey(IpFamily::v6, IpPacket::tcp, 40013, 443);
    open(before);
    EXPECT_EQ(feed(ipPacket(before, isn + 1, {.urg = true})), Verdicts{PacketVerdict::accept(5, droppedMark)});
    EXPECT_EQ(table.counters().droppedUnreadable, 2u);
    EXPECT_EQ(table.trackedCount(), 0u);
}

// A segment its receiver most likely throws away (a wrong checksum, or one
// connection tracking has no connection for) never decides a flow: a decoy
// naming an allowed host decides nothing, and a blocked request in one is
// still rejected. While anything is blocked none goes on with data or as a
// SYN (its receiver may take it after all); with nothing blocked it passes.
struct UntrustedCase {
    const char* what;
    test::TcpFlags flags;
    std::uint32_t mark;  // what the ruleset put in our bits
};

void PrintTo(const UntrustedCase& c, std::ostream* os) { *os << c.what; }

class UntrustedSegments : public FlowTableTest, public testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedSegments, NeverDecideAFlow) {
    const auto& c = GetParam();
    block({"blocked.test"});
    open(https);
    queuedMark = otherBits | c.mark;
    auto decoy = test::realisticClientHello("allowed.test", 600);
    EXPECT_EQ(feed(ipPacket(https, isn + 1, c.flags, decoy)), Verdicts{PacketVerdict::drop(2)});
    EXPECT_EQ(table.heldBytes(), 0u);
    queuedMark = otherBits | answeredSign;
    EXPECT_EQ(sendData(https, test::realisticClientHello("blocked.test", 600), 1400),
              Verdicts{PacketVerdict::accept(3, droppedMark)});
    // A blocked request alone, on a connection nobody opened: rejected by
    // its own mark, and nothing kept.
    auto lone = flowKey(IpFamily::v6, IpPacket::tcp, 40014, 80);
    queuedMark = otherBits | c.mark;
    EXPECT_EQ(feed(ipPacket(lone, 9000, c.flags, test::bytesOfText("GET / HTTP/1.1\r\nHost: blocked.test\r\n\r\n"))),
              Verdicts{PacketVerdict::accept(4, droppedMark)});
    EXPECT_EQ(table.trackedCount(), 0u);
    EXPECT_EQ(table.counters().untrusted, 2u);
}

TEST_P(UntrustedSegments, GoOnOnlyWhileNothingIsBlocked) {
    const auto& c = GetParam();
    // Half a hello: it could go on to name anything at a place the table
    // does not follow. And a SYN the table would not take as a start.
    auto half = test::realisticClientHello("allowed.test", 600);
    half.resize(half.size() / 2);
    test::TcpFlags synFlags = c.flags;
    synFlags.syn = true;
    synFlags.ack = false;
    open(https);
    queuedMark = otherBits | c.mark;
    EXPECT_EQ(feed(ipPacket(https, isn + 1, c.flags, half)), Verdicts{PacketVerdict::accept(2, undecidedMark)});
    EXPECT_EQ(feed(ipPacket(https, 77, synFlags)), Verdicts{PacketVerdict::accept(3, undecidedMark)});
    block({"blocked.test"});
    EXPECT_EQ(feed(ipPacket(https, isn + 1, c.flags, half)), Verdicts{PacketVerdict::drop(4)});
    EXPECT_EQ(feed(ipPacket(https, 77, synFlags)), Verdicts{PacketVerdict::drop(5)});
    EXPECT_EQ(table.heldBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, UntrustedSegments,
    testing::Values(UntrustedCase{"wrong checksum", {.badChecksum = true}, answeredSign},
                    UntrustedCase{"invalid to connection tracking", {.ack = false, .fin = true}, 0x06000000}),
    [](const auto& info) { return std::string(info.param.what[0] == 'w' ? "WrongChecksum" : "Invalid"); });

TEST_F(FlowTableTest, PacketsWithoutDataPassUndecidedWhileAFlowIsRead) {
    block({"blocked.test"});
    open(https);
    EXPECT_EQ(feed(ipPacket(https, isn + 1, ack, partialRecord)), Verdicts{PacketVerdict::accept(2, undecidedMark)});
    EXPECT_EQ(feed(ipPacket(https, isn + 6, ack)), Verdicts{PacketVerdict::accept(3, undecidedMark)});
    EXPECT_EQ(feed(ipPacket(https, isn, syn)), Verdicts{PacketVerdict::accept(4, undecidedMark)});  // SYN again
    EXPECT_EQ(table.trackedCount(), 1u);
}

TEST_F(FlowTableTest, AResetOfAnEarlierConnectionOverTheSamePairChangesNothing) {
    block({"blocked.test"});
    open(https);
    // The peer still holds the earlier connection and answers the SYN for
    // it; the client resets with that connection's sequence number.
    EXPECT_EQ(feed(ipPacket(https, isn - 0x40000000u, {.ack = false, .rst = true})),
              Verdicts{PacketVerdict::accept(2, undecidedMark)});
    EXPECT_EQ(table.trackedCount(), 1u);
    auto verdicts = sendData(https, test::realisticClientHello("blocked.test"), 1400);
    EXPECT_EQ(verdicts, Verdicts{PacketVerdict::accept(3, droppedMark)});
}

// A SYN with another number that connection tracking took for one of an
// established connection (the ruleset's sign that the server answered,
// which no other SYN carries): a server that still holds the old
// connection reads on there, also bytes numbered to follow the SYN, and one
// that lost it reads a new stream. Neither can be told here: the SYN starts
// nothing, passes, and the flow being read is closed (its server reset);
// what comes over the pair next meets the drop. Data on such a SYN is
// dropped while anything is blocked.
TEST_F(FlowTableTest, ASynOverAnEstablishedConnectionStartsNothing) {
    block({"blocked.test"});
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        auto key = flowKey(family, IpPacket::tcp, 40030, 443);
        open(key);
        auto hello = test::realisticClientHello("blocked.test");
        test::Bytes head(hello.begin(), hello.begin() + 5);
        test::Bytes rest(hello.begin() + 5, hello.end());
        auto got = feed(ipPacket(key, isn + 1, ack, head));
        EXPECT_EQ(got, only(undecidedMark));
        synOverEstablished = true;
        got = feed(ipPacket(key, isn + 5, syn));
        EXPECT_EQ(got, only(undecidedMark));
        EXPECT_EQ(table.takeServerResets(), (Resets{ServerReset{key, isn + 6, 0}}));
        got = feed(ipPacket(key, isn + 5, syn, test::Bytes{22, 3, 1}));
        EXPECT_EQ(got, Verdicts{PacketVerdict::drop(lastID)});
        synOverEstablished = false;
        got = feed(ipPacket(key, isn + 6, ack, rest));
        EXPECT_EQ(got, only(droppedMark));
        // A new stream from the SYN's number, ahead of the old first byte.
        got = feed(ipPacket(key, isn + 6, ack, test::realisticClientHello("allowed.test")));
        EXPECT_EQ(got, only(droppedMark));
    }
}

// A first answer slow enough that the client sends its SYN again, and the
// two cross: connection tracking takes the SYN for one of an established
// connection, but it is the flow's own, and the flow goes on.
TEST_F(FlowTableTest, TheFlowsOwnSynSentAgainAfterItsAnswerStartsNothingAndClosesNothing) {
    block({"blocked.test"});
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        auto key = flowKey(family, IpPacket::tcp, 40031, 443);
        open(key);
        synOverEstablished = true;
        const auto again = feed(ipPacket(key, isn, syn));
        EXPECT_EQ(again, only(undecidedMark));
        synOverEstablished = false;
        EXPECT_TRUE(table.takeServerResets().empty());
        EXPECT_EQ(sendData(key, test::realisticClientHello("allowed.test", 2000), 1400).back().mark, watchingMark);
    }
}

TEST_F(FlowTableTest, ANewSynOverATrackedFlowForgetsTheOldBytesAndStartsAfresh) {
    block({"blocked.test"});
    open(https);
    feed(ipPacket(https, isn + 1, ack, partialRecord));
    // Nothing of the dead connection may mark the address pair as allowed.
    EXPECT_EQ(feed(ipPacket(https, 1234, syn)), Verdicts{PacketVerdict::accept(3, undecidedMark)});
    EXPECT_EQ(table.trackedCount(), 1u);
    EXPECT_EQ(table.heldBytes(), 0u);
    auto hello = test::realisticClientHello("blocked.test");
    EXPECT_EQ(feed(ipPacket(https, 1235, ack, hello)), Verdicts{PacketVerdict::accept(4, droppedMark)});
}

TEST_F(FlowTableTest, TheSameSynAgainOverAnAllowedFlowIsReadAfreshAndKeepsADrop) {
    block({"blocked.test"});
    open(https);
    // An allowed hello and the client's next record, encrypted.
    auto allowed = test::realisticClientHello("allowed.test");
    auto encrypted = encryptedRecord();
    allowed.insert(allowed.end(), encrypted.begin(), encrypted.end());
    EXPECT_EQ(sendData(https, allowed, 1400), Verdicts{PacketVerdict::accept(2, watchingMark)});
    // A routed host may open its next connection with the old number: the
    // allow is not handed on, and the new bytes decide.
    EXPECT_EQ(open(https), Verdicts{PacketVerdict::accept(3, undecidedMark)});
    EXPECT_EQ(sendData(https, test::realisticClientHello("blocked.test"), 1400),
              Verdicts{PacketVerdict::accept(4, droppedMark)});
    // A drop holds for the SYN again.
    EXPECT_EQ(open(https), Verdicts{PacketVerdict::accept(5, droppedMark)});
}

// Data on a SYN reaches the server only with a valid Fast Open cookie;
// without one the server throws it away and reads what comes after the
// handshake in its place.
TEST_F(FlowTableTest, DataOnASynMayDropAFlowButNeverAllowsIt) {
    block({"blocked.test"});
    auto decoy = test::realisticClientHello("allowed.test", 600);
    auto real = test::realisticClientHello("blocked.test", 600);
    // A whole allowed hello on the SYN decides nothing; the blocked one
    // sent in its place after the handshake is a drop.
    EXPECT_EQ(feed(ipPacket(https, isn, syn, decoy)), Verdicts{PacketVerdict::accept(1, undecidedMark)});
    EXPECT_EQ(feed(ipPacket(https, isn + 1, ack, real)), Verdicts{PacketVerdict::accept(2, droppedMark)});
    // The same bytes sent again after the handshake (with the client's
    // next record, encrypted): allowed then.
    auto again = flowKey(IpFamily::v6, IpPacket::tcp, 40011, 443);
    EXPECT_EQ(feed(ipPacket(again, isn, syn, decoy)), Verdicts{PacketVerdict::accept(3, undecidedMark)});
    auto decoyThenEncrypted = decoy;
    auto encrypted = encryptedRecord();
    decoyThenEncrypted.insert(decoyThenEncrypted.end(), encrypted.begin(), encrypted.end());
    EXPECT_EQ(feed(ipPacket(again, isn + 1, ack, decoyThenEncrypted)), Verdicts{PacketVerdict::accept(4, watchingMark)});
    // A blocked name on the SYN is a drop at once.
    auto blocked = flowKey(IpFamily::v4, IpPacket::tcp, 40012, 443);
    EXPECT_EQ(feed(ipPacket(blocked, isn, syn, real)), Verdicts{PacketVerdict::accept(5, droppedMark)});
    // Bytes no reader knows, which allow a flow at once after the
    // handshake, allow nothing on a SYN either.
    auto other = flowKey(IpFamily::v4, IpPacket::tcp, 40015, 8443);
    EXPECT_EQ(feed(ipPacket(other, isn, syn, test::bytesOfText("data"))),
              Verdicts{PacketVerdict::accept(6, undecidedMark)});
}

// A request on a SYN is judged, but the reading does not move past it
// until its bytes come again: the server may have thrown them away.
TEST_F(FlowTableTest, ARequestOnASynIsNotReadPastUntilItComesAgain) {
    block({"blocked.test"});
    auto key = flowKey(IpFamily::v4, IpPacket::tcp, 40016, 80);
    auto decoy = test::bytesOfText("GET / HTTP/1.1\r\nHost: allowed.test\r\n\r\n");
    auto real = test::bytesOfText("GET / HTTP/1.1\r\nHost: blocked.test\r\n\r\n");
    EXPECT_EQ(feed(ipPacket(key, isn, syn, decoy)), Verdicts{PacketVerdict::accept(1, undecidedMark)});
    EXPECT_EQ(feed(ipPacket(key, isn + 1, ack, real)), Verdicts{PacketVerdict::accept(2, droppedMark)});
}

// While anything is blocked the table never starts reading a stream in
// its middle: read from there, the rest of a hello looks like no protocol
// at all and would pass. Each case puts something between a hello's first
// record header and the rest of the hello, which names the blocked host;
// the rest never goes on allowed.
class ReadingFromTheMiddle;

struct MiddleCase {
    const char* what;
    // What comes between, on the fixture's table; `rest` is where the
    // rest of the hello is sent from, given the first byte.
    std::function<std::uint32_t(ReadingFromTheMiddle&, const FlowKey&, std::uint32_t)> between;
    // Its SYN and its first bytes came to the queue.
    bool seen = true;
};

void PrintTo(const MiddleCase& c, std::ostream* os) { *os << c.what; }

class ReadingFromTheMiddle : public FlowTableTest, public testing::WithParamInterface<MiddleCase> {
public:
    using FlowTableTest::expire;
    using FlowTableTest::feed;
    using FlowTableTest::queuedMark;
    FlowTable& flows() { return table; }
};

TEST_P(ReadingFromTheMiddle, NeverLetsTheRestThrough) {
    const auto& c = GetParam();
    block({"blocked.test"});
    auto hello = test::realisticClientHello("blocked.test", 600);
    const std::uint32_t first = isn + 1;
    if (c.seen) {
        open(https);
        feed(ipPacket(https, first, ack, test::Bytes(hello.begin(), hello.begin() + 5)));
    }
    const auto restAt = c.between(*this, https, first);
    queuedMark = otherBits | answeredSign;
    auto got = feed(ipPacket(https, restAt, ack, test::Bytes(hello.begin() + 5, hello.end())));
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].mark, droppedMark) << c.what;
    EXPECT_TRUE(table.takeConnectionsToClose().empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, ReadingFromTheMiddle,
    testing::Values(
        // The server takes no reset whose number is not its next byte (or
        // a router after the filter drops it); its data is nothing it reads.
        MiddleCase{"a reset with data",
                   [](ReadingFromTheMiddle& t, const FlowKey& key, std::uint32_t first) {
                       t.feed(ipPacket(key, first + 300, {.ack = true, .rst = true}, test::bytesOfText("x")));
                       return first + 5;
                   }},
        MiddleCase{"a reset without data",
                   [](ReadingFromTheMiddle& t, const FlowKey& key, std::uint32_t first) {
                       t.feed(ipPacket(key, first + 5, {.ack = true, .rst = true}));
                       return first + 5;
                   }},
        MiddleCase{"the rest far from where the flow is read",
                   [](ReadingFromTheMiddle&, const FlowKey&, std::uint32_t first) { return first + 0x10000000u; }},
        MiddleCase{"the flow forgotten while idle",
                   [](ReadingFromTheMiddle& t, const FlowKey&, std::uint32_t first) {
                       t.expire(std::chrono::seconds(121));
                       return first + 5;
                   }},
        // Connection tracking forgot it (a reset it saw, which the server
        // never got).
        MiddleCase{"its connection's end told",
                   [](ReadingFromTheMiddle& t, const FlowKey& key, std::uint32_t first) {
                       t.flows().connectionEnded(key);
                       return first + 5;
                   }},
        // Its SYN and first bytes passed while no filter was bound.
        MiddleCase{"not seen opening", [](ReadingFromTheMiddle&, const FlowKey&, std::uint32_t first) { return first + 5; },
                   false}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        return name;
    });

// With nothing blocked, data that no connection seen from its start places
// goes on, but what it reads as is no name: the next block closes it.
TEST_F(FlowTableTest, WithNothingBlockedDataOfAnUnknownStartGoesOnWithoutAName) {
    auto got = feed(ipPacket(https, 7001, ack, test::realisticClientHello("allowed.test")));
    EXPECT_EQ(got, only(allowedMark));
    EXPECT_EQ(table.counters().startUnknown, 1u);
    block({"other.test"});
    EXPECT_EQ(table.connectionsToReopen(now), std::vector<FlowKey>{https});
    got = feed(ipPacket(https, 9000, ack, encryptedRecord()));
    EXPECT_EQ(got, only(droppedMark));
}

TEST_F(FlowTableTest, DnsQueriesForHttpsRecordsAreRefusedOnlyWhileSomethingIsBlocked) {
    auto query = [](std::uint16_t type) {
        test::Bytes q = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 7, 'b', 'l', 'o', 'c', 'k', 'e', 'd', 4,
                         't', 'e', 's', 't', 0, static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1};
        return q;
    };
    auto udp = flowKey(IpFamily::v4, IpPacket::udp, 5353, 53);
    auto tcp = flowKey(IpFamily::v6, IpPacket::tcp, 5354, 53);
    auto overTcp = [&](std::uint16_t type) {
        auto q = query(type);
        q.insert(q.begin(), {0, static_cast<std::uint8_t>(q.size())});
        return q;
    };
    EXPECT_EQ(feed(ipPacket(udp, 0, {}, query(65))), Verdicts{PacketVerdict::accept(1, undecidedMark)});
    EXPECT_TRUE(table.takeServerResets().empty());
    block({"blocked.test"});
    // Refused at once: the ruleset rejects the query by its own mark, which
    // never reaches the connection (a "dropped" one would).
    EXPECT_EQ(feed(ipPacket(udp, 0, {}, query(65))), Verdicts{PacketVerdict::accept(2, refusedMark)});
    EXPECT_TRUE(table.takeServerResets().empty());
    EXPECT_EQ(feed(ipPacket(tcp, 9, {.acknowledges = 77}, overTcp(65))), Verdicts{PacketVerdict::accept(3, refusedMark)});
    // Over TCP the client gets a reset, and so does the server.
    EXPECT_EQ(table.takeServerResets(), (Resets{ServerReset{tcp, 9, 77}}));
    // A and AAAA queries pass untouched, and decide nothing for the socket.
    EXPECT_EQ(feed(ipPacket(udp, 0, {}, query(1))), Verdicts{PacketVerdict::accept(4, undecidedMark)});
    EXPECT_EQ(feed(ipPacket(tcp, 9, ack, overTcp(28))), Verdicts{PacketVerdict::accept(5, undecidedMark)});
    EXPECT_TRUE(recorded.takeReports().empty());
    EXPECT_TRUE(table.takeServerResets().empty());
}

TEST_F(FlowTableTest, DnsOverTcpIsReadAsAStreamOfMessages) {
    auto query = [](std::uint16_t type) {
        return test::Bytes{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 7, 'b', 'l', 'o', 'c', 'k', 'e', 'd', 4,
                           't', 'e', 's', 't', 0, static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1};
    };
    auto framed = [&](std::uint16_t type) {
        auto q = query(type);
        q.insert(q.begin(), {0, static_cast<std::uint8_t>(q.size())});
        return q;
    };
    block({"blocked.test"});
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        auto key = flowKey(family, IpPacket::tcp, 5355, 53);
        // The length in a segment of its own (which the ruleset does not
        // queue), then the query.
        auto length = feed(ipPacket(key, 9, ack, {0, 30}));
        EXPECT_EQ(length, Verdicts{PacketVerdict::accept(lastID, undecidedMark)});
        auto rest = feed(ipPacket(key, 11, ack, query(65)));
        EXPECT_EQ(rest, Verdicts{PacketVerdict::accept(lastID, refusedMark)});
        // An A query, then an HTTPS query, in one segment.
        auto both = framed(1);
        auto https = framed(65);
        both.insert(both.end(), https.begin(), https.end());
        auto second = feed(ipPacket(key, 41, ack, both));
        EXPECT_EQ(second, Verdicts{PacketVerdict::accept(lastID, refusedMark)});
        // Two address queries pass.
        auto two = framed(1);
        auto aaaa = framed(28);
        two.insert(two.end(), aaaa.begin(), aaaa.end());
        auto passed = feed(ipPacket(key, 105, ack, two));
        EXPECT_EQ(passed, Verdicts{PacketVerdict::accept(lastID, undecidedMark)});
    }
}

// Where the server's reset starts: the next byte the server waits for,
// which is where the bytes that went on before the rejected segment end.
struct ServerResetCase {
    const char* what;
    IpFamily family;
    bool seenOpening;
    // Pieces of a 2000-byte hello naming blocked.test, as offsets, in the
    // order they are sent; the last one decides.
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    // From the flow's first byte.
    std::uint32_t expectedOffset;
};

void PrintTo(const ServerResetCase& c, std::ostream* os) { *os << c.what; }

class ServerResets : public FlowTableTest, public testing::WithParamInterface<ServerResetCase> {};

TEST_P(ServerResets, StartWhereTheServerWaits) {
    const auto& c = GetParam();
    block({"blocked.test"});
    auto key = flowKey(c.family, IpPacket::tcp, 40000, 443);
    auto hello = test::realisticClientHello("blocked.test", 2000);
    // A flow not seen opening starts where its first data does.
    const std::uint32_t first = c.seenOpening ? isn + 1 : 0x7000;
    if (c.seenOpening) open(key);
    Verdicts all;
    for (auto [from, to] : c.pieces) {
        test::Bytes piece(hello.begin() + static_cast<std::ptrdiff_t>(from),
                          hello.begin() + static_cast<std::ptrdiff_t>(to));
        auto out = feed(ipPacket(key, first + static_cast<std::uint32_t>(from), {.acknowledges = 0x5150}, piece));
        all.insert(all.end(), out.begin(), out.end());
    }
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().mark, droppedMark) << c.what;
    EXPECT_EQ(table.takeServerResets(),
              (Resets{ServerReset{key, first + c.expectedOffset, 0x5150}}))
        << c.what;
    EXPECT_TRUE(table.takeServerResets().empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, ServerResets,
    testing::Values(ServerResetCase{"one segment", IpFamily::v4, true, {{0, 2000}}, 0},
                    ServerResetCase{"two segments", IpFamily::v6, true, {{0, 1400}, {1400, 2000}}, 1400},
                    ServerResetCase{"the second segment first", IpFamily::v4, true, {{1400, 2000}, {0, 1400}}, 0},
                    ServerResetCase{"a gap filled in the middle", IpFamily::v6, true,
                                    {{0, 500}, {1000, 2000}, {500, 1000}}, 500},
                    ServerResetCase{"a retransmission that overlaps", IpFamily::v4, true,
                                    {{0, 1400}, {1000, 2000}}, 1400},
                    // Its start unknown: its first data is rejected.
                    ServerResetCase{"not seen opening", IpFamily::v4, false, {{0, 1000}, {1000, 2000}}, 0}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return ch == ' '; });
        return name;
    });

// Whether the server is reset depends on what the packet's mark says of
// the connection, nothing else: the client is rejected all the same.
struct AnswerCase {
    const char* what;
    std::uint32_t queuedMark;
    bool serverReset;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

class ServerAnswer : public FlowTableTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(ServerAnswer, DecidesWhetherTheServerIsReset) {
    const auto& c = GetParam();
    block({"blocked.test"});
    queuedMark = c.queuedMark;
    const auto rejected = (c.queuedMark & ~0x0f000000u) | 0x02000000u;
    const auto refused = (c.queuedMark & ~0x0f000000u) | 0x03000000u;
    // A flow seen opening, one met with its first data (as a made-up
    // segment is), and a refused DNS query over TCP.
    open(https);
    auto seen = sendData(https, test::realisticClientHello("blocked.test", 2000), 2000);
    auto metKey = flowKey(IpFamily::v6, IpPacket::tcp, 40001, 80);
    auto met = feed(ipPacket(metKey, 0x7000, {.acknowledges = 3}, test::bytesOfText("GET / HTTP/1.1\r\nHost: blocked.test\r\n\r\n")));
    auto dnsKey = flowKey(IpFamily::v4, IpPacket::tcp, 40002, 53);
    test::Bytes query = {0, 30, 0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 7, 'b', 'l', 'o', 'c', 'k', 'e', 'd',
                         4, 't', 'e', 's', 't', 0, 0, 65, 0, 1};
    auto dns = feed(ipPacket(dnsKey, 9, {.acknowledges = 4}, query));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().mark, rejected) << c.what;
    EXPECT_EQ(met, Verdicts{PacketVerdict::accept(3, rejected)}) << c.what;
    EXPECT_EQ(dns, Verdicts{PacketVerdict::accept(4, refused)}) << c.what;
    auto expected = c.serverReset ? Resets{ServerReset{https, isn + 1, 0}, ServerReset{metKey, 0x7000, 3},
                                           ServerReset{dnsKey, 9, 4}}
                                  : Resets{};
    EXPECT_EQ(table.takeServerResets(), expected) << c.what;
    EXPECT_EQ(table.counters().serverResetsWithheld, c.serverReset ? 0u : 3u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, ServerAnswer,
    testing::Values(AnswerCase{"the server has answered", otherBits | answeredSign, true},
                    AnswerCase{"the server has not answered", otherBits, false},
                    AnswerCase{"no connection tracking", 0, false},
                    AnswerCase{"another program's bits under our mask", otherBits | 0x0b000000, false},
                    AnswerCase{"the dropped value", 0x02000000, false},
                    AnswerCase{"the allowed value", 0x01000000, false}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return ch == ' ' || ch == '\''; });
        return name;
    });

TEST_F(FlowTableTest, OnlyRejectedTcpFlowsResetTheirServer) {
    // Allowed flows, a SYN whose server never saw the connection, and UDP.
    open(https);
    EXPECT_EQ(sendData(https, test::realisticClientHello("allowed.test"), 4000),
              Verdicts{PacketVerdict::accept(2, watchingMark)});
    block({"blocked.test"});
    feed(ipPacket(flowKey(IpFamily::v4, IpPacket::tcp, 40001, 443), 4, syn));
    feed(ipPacket(flowKey(IpFamily::v4, IpPacket::tcp, 40001, 443), 5, ack,
                  test::realisticClientHello("allowed.test")));
    auto synKey = flowKey(IpFamily::v4, IpPacket::tcp, 40002, 443);
    EXPECT_EQ(feed(ipPacket(synKey, 5, syn, test::realisticClientHello("blocked.test"))),
              Verdicts{PacketVerdict::accept(5, droppedMark)});
    EXPECT_EQ(feed(ipPacket(flowKey(IpFamily::v4, IpPacket::udp, 40003, 443), 0, {}, test::bytesOfText("quic"))),
              Verdicts{PacketVerdict::accept(6, droppedMark)});
    EXPECT_TRUE(table.takeServerResets().empty());
}

TEST_F(FlowTableTest, AServerIsResetOnlyWhenItsHeldDropGoesOut) {
    block({"blocked.test"});
    sources.finishesAtOnce = false;
    open(https);
    EXPECT_TRUE(feed(ipPacket(https, isn + 1, {.acknowledges = 9}, test::realisticClientHello("blocked.test"))).empty());
    EXPECT_TRUE(table.takeServerResets().empty());  // its verdict has not gone out
    sources.finishAll();
    EXPECT_EQ(expire(std::chrono::milliseconds(5)), Verdicts{PacketVerdict::accept(2, droppedMark)});
    EXPECT_EQ(table.takeServerResets(), (Resets{ServerReset{https, isn + 1, 9}}));
}

struct AtOnceCase {
    const char* what;
    std::uint8_t protocol;
    std::uint16_t port;
    TcpFlags flags;
    std::uint32_t mark;
    // Its SYN came first.
    bool opened = false;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AtOnceCase& c, std::ostream* os) { *os << c.what; }

class DecidedAtOnce : public FlowTableTest, public testing::WithParamInterface<AtOnceCase> {};

TEST_P(DecidedAtOnce, WhileSomethingIsBlocked) {
    const auto& c = GetParam();
    block({"blocked.test"});
    auto key = flowKey(IpFamily::v4, c.protocol, 40000, c.port);
    if (c.opened) feed(ipPacket(key, 4, syn));
    auto got = feed(ipPacket(key, 5, c.flags, test::bytesOfText("data")));
    EXPECT_EQ(got, only(c.mark)) << c.what;
    EXPECT_TRUE(sources.asked.empty()) << c.what;
    EXPECT_TRUE(recorded.takeReports().empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(FlowTable, DecidedAtOnce,
                         testing::Values(AtOnceCase{"UDP to 443", IpPacket::udp, 443, {}, droppedMark},
                                         AtOnceCase{"UDP to 53", IpPacket::udp, 53, {}, undecidedMark},
                                         AtOnceCase{"TCP to 53", IpPacket::tcp, 53, syn, undecidedMark},
                                         // Allowed, once its server acknowledges it.
                                         AtOnceCase{"TCP to 8443, not TLS or HTTP", IpPacket::tcp, 8443, ack,
                                                    watchingMark, true},
                                         // Its start unknown: what it reads as is no name.
                                         AtOnceCase{"TCP met in the middle", IpPacket::tcp, 443, ack, droppedMark}));

TEST_F(FlowTableTest, ADropWaitsForItsSourceWithItsPacketsHeld) {
    block({"blocked.test"});
    sources.finishesAtOnce = false;
    open(https);
    EXPECT_TRUE(sendData(https, test::realisticClientHello("blocked.test"), 1400).empty());
    EXPECT_TRUE(recorded.takeReports().empty());
    EXPECT_TRUE(expire(std::chrono::milliseconds(5)).empty());
    sources.finishAll();
    EXPECT_EQ(expire(std::chrono::milliseconds(5)), Verdicts{PacketVerdict::accept(2, droppedMark)});
    auto reports = recorded.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].sourceID, "/usr/bin/curl");
}

TEST_F(FlowTableTest, ADropWhoseSourceIsNotFoundInTimeIsStillADrop) {
    block({"blocked.test"});
    sources.finishesAtOnce = false;
    open(https);
    sendData(https, test::realisticClientHello("blocked.test"), 1400);
    // Past the source wait: a drop stays a drop.
    EXPECT_EQ(expire(std::chrono::milliseconds(2000)), Verdicts{PacketVerdict::accept(2, droppedMark)});
    EXPECT_EQ(table.trackedCount(), 0u);
}

struct OpenBeforeCase {
    const char* what;
    FlowKey key;
    test::Bytes first;  // what it was let through with, nothing blocked
    bool reopened;
    std::uint32_t nextMark;  // what its next data gets after the block
    bool serverReset;
    // A TLS flow: its server's answer settles it before the block. A
    // cleartext HTTP flow is read for its whole life, and UDP at once.
    bool settles = true;
};

void PrintTo(const OpenBeforeCase& c, std::ostream* os) { *os << c.what; }

class OpenBeforeABlock : public FlowTableTest, public testing::WithParamInterface<OpenBeforeCase> {};

// A connection let through while nothing was blocked: once a block comes
// into force, the connections it blocks are named for reopening, and
// their next data, back in the queue, is judged by the name they were let
// through with and closed at both ends. One still being read (cleartext
// HTTP) is closed by that name at its next data too.
TEST_P(OpenBeforeABlock, IsJudgedByItsNameAtItsNextData) {
    const auto& c = GetParam();
    const std::uint32_t first = 1000;
    if (c.key.protocol == IpPacket::tcp) feed(ipPacket(c.key, first - 1, syn));
    feed(ipPacket(c.key, first, ack, c.first));
    auto next = first + static_cast<std::uint32_t>(c.first.size());
    if (c.settles) {
        answered(table, c.key, first, c.first);
        next += static_cast<std::uint32_t>(encryptedRecord().size());
        EXPECT_EQ(table.takeConnectionsToSettle(), std::vector<FlowKey>{c.key}) << c.what;
    }
    EXPECT_TRUE(table.connectionsToReopen(now).empty()) << c.what;
    block({"blocked.test"});
    EXPECT_EQ(table.connectionsToReopen(now), c.reopened ? std::vector<FlowKey>{c.key} : std::vector<FlowKey>{})
        << c.what;
    auto got = feed(ipPacket(c.key, next, {.acknowledges = 77}, {23, 3, 3, 0, 1, 0}));
    EXPECT_EQ(got, only(c.nextMark)) << c.what;
    auto resets = table.takeServerResets();
    Resets expected;
    if (c.serverReset) expected.push_back(ServerReset{c.key, next, 77});
    EXPECT_EQ(resets, expected) << c.what;
    EXPECT_EQ(table.trackedCount(), 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, OpenBeforeABlock,
    testing::Values(
        OpenBeforeCase{"TLS to a name blocked now", flowKey(IpFamily::v4, IpPacket::tcp, 40100, 443),
                       test::realisticClientHello("www.blocked.test"), true, droppedMark, true},
        OpenBeforeCase{"keep-alive HTTP to a name blocked now over IPv6",
                       flowKey(IpFamily::v6, IpPacket::tcp, 40101, 80),
                       test::bytesOfText("GET / HTTP/1.1\r\nHost: blocked.test\r\n\r\n"), false, droppedMark, true,
                       false},
        OpenBeforeCase{"a DNS-over-HTTPS resolver, once anything is blocked",
                       flowKey(IpFamily::v4, IpPacket::tcp, 40102, 443), test::realisticClientHello("dns.google"),
                       true, droppedMark, true},
        OpenBeforeCase{"TLS to a name that stays allowed", flowKey(IpFamily::v4, IpPacket::tcp, 40103, 443),
                       test::realisticClientHello("allowed.test"), false, allowedMark, false},
        OpenBeforeCase{"UDP to 443, once anything is blocked", flowKey(IpFamily::v6, IpPacket::udp, 40104, 443),
                       test::bytesOfText("quic"), true, droppedMark, false, false}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        return name;
    });

struct BeforeTheAnswerCase {
    const char* what;
    std::uint16_t port;
    test::Bytes first;  // let through while nothing is blocked
    test::Bytes next;   // once the block has started, over the same connection
    bool overFirst;     // sent again over the first bytes' numbers, or after them
    std::uint32_t mark;
    const char* reported = nullptr;  // the host of the drop's report
};

void PrintTo(const BeforeTheAnswerCase& c, std::ostream* os) { *os << c.what; }

class OpenedWhileNothingWasBlocked : public FlowTableTest, public testing::WithParamInterface<BeforeTheAnswerCase> {};

// A connection let through while nothing was blocked and not yet settled
// by its server's answer is read on as while anything is blocked: a copy
// of its hello sent again (the first lost after the filter) is held to
// what was judged, and each request of a cleartext connection is judged.
TEST_P(OpenedWhileNothingWasBlocked, IsReadOnOnceABlockStarts) {
    const auto& c = GetParam();
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        const auto key = flowKey(family, IpPacket::tcp, 40500, c.port);
        feed(ipPacket(key, 999, syn));
        feed(ipPacket(key, 1000, {.acknowledges = 77}, c.first));
        block({"blocked.test"});
        const auto at = c.overFirst ? 1000u : 1000 + static_cast<std::uint32_t>(c.first.size());
        const auto got = feed(ipPacket(key, at, {.acknowledges = 77}, c.next));
        EXPECT_EQ(got, only(c.mark)) << c.what;
        Resets expected;
        if (c.mark == droppedMark)
            expected.push_back(ServerReset{key, 1000 + static_cast<std::uint32_t>(c.first.size()), 77});
        EXPECT_EQ(table.takeServerResets(), expected) << c.what;
        // A request for a blocked host is reported; bytes that differ from
        // what was judged name nothing sure.
        const auto reports = recorded.takeReports();
        if (c.reported) {
            ASSERT_EQ(reports.size(), 1u) << c.what;
            EXPECT_EQ(reports[0].host, c.reported) << c.what;
        } else {
            EXPECT_TRUE(reports.empty()) << c.what;
        }
        block({});
    }
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, OpenedWhileNothingWasBlocked,
    testing::Values(
        BeforeTheAnswerCase{"a hello sent again naming a blocked host", 443,
                            test::realisticClientHello("allowed.test", 600),
                            test::realisticClientHello("blocked.test", 600), true, droppedMark},
        BeforeTheAnswerCase{"a hello sent again as it was", 443, test::realisticClientHello("allowed.test", 600),
                            test::realisticClientHello("allowed.test", 600), true, undecidedMark},
        BeforeTheAnswerCase{"a second request for a blocked host", 80,
                            test::bytesOfText("GET / HTTP/1.1\r\nHost: allowed.test\r\n\r\n"),
                            test::bytesOfText("GET / HTTP/1.1\r\nHost: blocked.test\r\n\r\n"), false, droppedMark,
                            "blocked.test"},
        BeforeTheAnswerCase{"a second request for an allowed host", 80,
                            test::bytesOfText("GET / HTTP/1.1\r\nHost: allowed.test\r\n\r\n"),
                            test::bytesOfText("GET /b HTTP/1.1\r\nHost: allowed.test\r\n\r\n"), false,
                            undecidedMark}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        return name;
    });

// No flow needs to come: the table's regular look brings a schedule that
// starts by the clock into force, and the cache tells of it.
TEST_F(FlowTableTest, AScheduleThatStartsByTheClockComesIntoForceWithoutAFlow) {
    Calendar::setZoneSource([] { return std::string("UTC"); });
    BlockPlan plan;
    plan.schedules.push_back(test::dailySchedule({"blocked.test"}, 631, 660));  // from 10:31, a minute on
    ASSERT_FALSE(cache.update(FilterPlanPush{1, plan}, now));
    feed(ipPacket(https, 1000, ack, test::realisticClientHello("blocked.test")));
    int told = 0;
    cache.onSetChange([&told] { ++told; });
    expire(std::chrono::seconds(61));
    cache.waitForRebuild();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(table.connectionsToReopen(now), std::vector<FlowKey>{https});
    cache.onSetChange({});
    Calendar::setZoneSource({});
}

// A reopened connection whose end comes before its data that was queued
// after the reopening (its client reset it at a number its server does
// not take, and opened the pair anew): the allow the block revoked is not
// given back to that data.
TEST_F(FlowTableTest, AReopenedConnectionsDataAfterItsEndIsNotAllowedByWhatWasDecidedBefore) {
    feed(ipPacket(https, 999, syn));
    const auto hello = test::realisticClientHello("www.blocked.test");
    feed(ipPacket(https, 1000, ack, hello));
    answered(table, https, 1000, hello);
    ASSERT_EQ(table.takeConnectionsToSettle(), std::vector<FlowKey>{https});
    block({"blocked.test"});
    const auto keys = table.connectionsToReopen(now);
    ASSERT_EQ(keys, std::vector<FlowKey>{https});
    table.reopened(keys);
    table.connectionEnded(https);
    const auto next = 1000 + static_cast<std::uint32_t>(hello.size() + encryptedRecord().size());
    const auto got = feed(ipPacket(https, next, {.acknowledges = 77}, encryptedRecord()));
    EXPECT_EQ(got, only(droppedMark));
}

TEST_F(FlowTableTest, AConnectionClosedByItsNameIsReportedWithItsSource) {
    feed(ipPacket(https, 999, syn));
    const auto hello = test::realisticClientHello("www.blocked.test");
    feed(ipPacket(https, 1000, ack, hello));
    answered(table, https, 1000, hello);
    block({"blocked.test"});
    feed(ipPacket(https, 1000 + static_cast<std::uint32_t>(hello.size() + encryptedRecord().size()), ack,
                  {23, 3, 3, 0, 1, 0}));
    auto reports = recorded.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].host, "www.blocked.test");
    EXPECT_EQ(reports[0].sourceID, "/usr/bin/curl");
    EXPECT_EQ(table.namedCount(), 0u);
}

// Connections that ended, or whose address pair opened anew, are no
// longer reached by a block; nor are flows whose bytes named nothing.
TEST_F(FlowTableTest, OnlyLiveNamedConnectionsAreReopened) {
    auto ended = flowKey(IpFamily::v4, IpPacket::tcp, 40200, 443);
    auto reopenedPair = flowKey(IpFamily::v4, IpPacket::tcp, 40201, 443);
    auto unnamed = flowKey(IpFamily::v4, IpPacket::tcp, 40202, 22);
    for (const auto& key : {ended, reopenedPair, https, unnamed}) feed(ipPacket(key, 999, syn));
    for (const auto& key : {ended, reopenedPair, https}) {
        feed(ipPacket(key, 1000, ack, test::realisticClientHello("blocked.test")));
        answered(table, key, 1000, test::realisticClientHello("blocked.test"));
    }
    feed(ipPacket(unnamed, 1000, ack, test::bytesOfText("SSH-2.0-OpenSSH_9.2\r\n")));
    serverCopy(unnamed, 0x5150, {}, 1021);
    table.connectionEnded(ended);
    feed(ipPacket(reopenedPair, 5000, syn));
    block({"blocked.test"});
    EXPECT_EQ(table.connectionsToReopen(now), std::vector<FlowKey>{https});
    EXPECT_EQ(table.namedCount(), 1u);
}

TEST_F(FlowTableTest, AnEndedConnectionGivesBackWhatItKeptWhileBeingRead) {
    block({"blocked.test"});
    feed(ipPacket(https, 999, syn));
    feed(ipPacket(https, 1000, ack, partialRecord));
    ASSERT_EQ(table.heldBytes(), partialRecord.size());
    table.connectionEnded(https);
    EXPECT_EQ(table.heldBytes(), 0u);
    EXPECT_EQ(table.trackedCount(), 0u);
}

// Past the bound of the name table the oldest connection is closed, not
// left to outlive a block: through its saved decision, and meanwhile at
// its next queued packet.
TEST_F(FlowTableTest, PastTheNameBoundTheOldestConnectionIsClosed) {
    FlowTableLimits limits;
    limits.connectionNames = 2;
    FlowTable small{provider, sources, *FlowMarks::fromMask(0x0f000000), limits};
    std::vector<FlowKey> keys;
    for (std::uint16_t port = 40300; port < 40303; ++port) {
        keys.push_back(flowKey(IpFamily::v4, IpPacket::tcp, port, 443));
        openTo(small, keys.back(), 1000);
        feedTo(small, ipPacket(keys.back(), 1000, ack, test::realisticClientHello("allowed.test")));
        answered(small, keys.back(), 1000, test::realisticClientHello("allowed.test"));
    }
    EXPECT_EQ(small.takeConnectionsToClose(), std::vector<FlowKey>{keys[0]});
    EXPECT_EQ(small.namedCount(), 2u);
    EXPECT_EQ(small.counters().closedOverLimit, 1u);
    auto got = feedTo(small, ipPacket(keys[0], 90000, ack, {23, 3, 3, 0, 1, 0}));
    EXPECT_EQ(got, only(droppedMark));
}

// A record that promises almost 16 KiB, `size` bytes of it.
test::Bytes unfinishedRecord(std::size_t size) {
    test::Bytes r = {22, 3, 1, 0x3f, 0xff};
    r.resize(size, 1);
    return r;
}

struct BoundCase {
    const char* what;
    test::Bytes crossing;  // what the flow that passes the bound sends
    std::uint32_t mark;
    bool serverReset;
    // How it is sent: data on an answered connection, or on a SYN, or
    // with an urgent byte.
    TcpFlags flags = {.acknowledges = 7};
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.what; }

class PastABound : public FlowTableTest, public testing::WithParamInterface<BoundCase> {
protected:
    void SetUp() override { block({"blocked.test"}); }

    // The crossing segment; its first byte is number 100.
    test::PacketBytes crossing(const BoundCase& c) const {
        return ipPacket(second, c.flags.syn ? 99 : 100, c.flags, c.crossing);
    }

    FlowKey first = flowKey(IpFamily::v4, IpPacket::tcp, 41000, 443);
    FlowKey second = flowKey(IpFamily::v4, IpPacket::tcp, 41001, 443);
};

// The flow whose bytes pass the total is judged on what it sent so far;
// what cannot be judged by that is closed, never let through.
TEST_P(PastABound, KeptBytesCloseWhatCannotBeJudged) {
    const auto& c = GetParam();
    FlowTableLimits limits;
    limits.heldBytesTotal = 1000;
    FlowTable small{provider, sources, *FlowMarks::fromMask(0x0f000000), limits};
    openTo(small, first, 100);
    auto got = feedTo(small, ipPacket(first, 100, ack, unfinishedRecord(600)));
    EXPECT_EQ(got, only(undecidedMark));
    if (!c.flags.syn) openTo(small, second, 100);
    got = feedTo(small, crossing(c));
    EXPECT_EQ(got, only(c.mark)) << c.what;
    EXPECT_EQ(small.takeServerResets().size(), c.serverReset ? 1u : 0u) << c.what;
    // What the closed or judged flow kept is given back. An allow waits
    // for the server's answer still, its judged bytes let go (a copy that
    // reaches back to them differs).
    EXPECT_EQ(small.heldBytes(), 600u) << c.what;
    EXPECT_EQ(small.trackedCount(), c.mark == watchingMark ? 2u : 1u) << c.what;
}

// No room to read a new flow over several segments, and no flow that can
// make room (each holds a drop that waits for its program): the new flow's
// first segment alone judges it, and it is closed when that cannot.
TEST_P(PastABound, TrackedFlowsCloseANewFlowThatCannotBeJudged) {
    const auto& c = GetParam();
    FlowTableLimits limits;
    limits.trackedFlows = 1;
    FlowTable small{provider, sources, *FlowMarks::fromMask(0x0f000000), limits};
    sources.finishesAtOnce = false;
    openTo(small, first, 100);
    EXPECT_EQ(feedTo(small, ipPacket(first, 100, ack, test::realisticClientHello("blocked.test"))), Verdicts{});
    if (!c.flags.syn) {
        // A new flow's first segment is its SYN: alone, it cannot decide
        // the flow, which is closed.
        auto closed = openTo(small, second, 100);
        EXPECT_EQ(closed, only(droppedMark)) << c.what;
        EXPECT_TRUE(small.takeServerResets().empty()) << c.what;
        EXPECT_EQ(small.counters().closedOverLimit, 1u) << c.what;
        EXPECT_EQ(small.trackedCount(), 1u) << c.what;
        return;
    }
    auto got = feedTo(small, crossing(c));
    EXPECT_EQ(got, only(c.mark)) << c.what;
    EXPECT_EQ(small.takeServerResets().size(), c.serverReset ? 1u : 0u) << c.what;
    EXPECT_EQ(small.trackedCount(), 1u) << c.what;
}

// While nothing is blocked a bound has nothing to judge a flow against:
// the flow past it goes on rather than cutting the machine off, but with no
// sure name, so that the next block closes it.
TEST_F(FlowTableTest, WithNothingBlockedAFlowPastABoundGoesOnAndTheNextBlockReachesIt) {
    struct Case {
        const char* what;
        FlowTableLimits limits;
    };
    FlowTableLimits fewFlows;
    fewFlows.trackedFlows = 1;
    FlowTableLimits fewBytes;
    fewBytes.heldBytesTotal = 1000;
    for (const Case& c : {Case{"no room for more bytes", fewBytes}}) {
        test::TempDirectory folder;
        RuleCache nothing{folder.path()};
        FilterDataProvider unblocked{nothing, events};
        FlowTable small{unblocked, sources, *FlowMarks::fromMask(0x0f000000), c.limits};
        const FlowKey first = flowKey(IpFamily::v4, IpPacket::tcp, 41100, 443);
        const FlowKey second = flowKey(IpFamily::v4, IpPacket::tcp, 41101, 443);
        openTo(small, first, 100);
        openTo(small, second, 100);
        feedTo(small, ipPacket(first, 100, ack, unfinishedRecord(600)));
        const Verdicts crossing = feedTo(small, ipPacket(second, 100, ack, unfinishedRecord(600)));
        ASSERT_EQ(crossing.size(), 1u) << c.what;
        EXPECT_EQ(crossing[0].mark, allowedMark) << c.what;
        EXPECT_EQ(small.counters().closedOverLimit, 0u) << c.what;
        ASSERT_FALSE(nothing.update(FilterPlanPush{1, test::planBlocking({"blocked.test"})}, now));
        const auto reopened = small.connectionsToReopen(now);
        EXPECT_NE(std::find(reopened.begin(), reopened.end(), second), reopened.end()) << c.what;
    }
    // No room for another flow: the oldest one makes room. It is not
    // closed, but read no further, so it keeps no sure name.
    test::TempDirectory folder;
    RuleCache nothing{folder.path()};
    FilterDataProvider unblocked{nothing, events};
    FlowTable small{unblocked, sources, *FlowMarks::fromMask(0x0f000000), fewFlows};
    const FlowKey first = flowKey(IpFamily::v4, IpPacket::tcp, 41100, 443);
    const FlowKey second = flowKey(IpFamily::v4, IpPacket::tcp, 41101, 443);
    openTo(small, first, 100);
    feedTo(small, ipPacket(first, 100, ack, unfinishedRecord(600)));
    Verdicts got = openTo(small, second, 100);
    EXPECT_EQ(got, only(undecidedMark));
    got = feedTo(small, ipPacket(second, 100, ack, unfinishedRecord(600)));
    EXPECT_EQ(got, only(undecidedMark));
    EXPECT_TRUE(small.takeConnectionsToClose().empty());
    EXPECT_EQ(small.counters().closedOverLimit, 0u);
    // Its next data goes on while nothing is blocked.
    got = feedTo(small, ipPacket(first, 700, ack, unfinishedRecord(600)));
    EXPECT_EQ(got, only(allowedMark));
    ASSERT_FALSE(nothing.update(FilterPlanPush{1, test::planBlocking({"blocked.test"})}, now));
    EXPECT_EQ(small.connectionsToReopen(now), std::vector<FlowKey>{first});
}

// The connections open when the filter starts (after a crash, a kill or
// a stop): each one the filter would read and has not refused is kept
// without a name. Nothing touches them until a block, which closes them;
// one without a decision is judged at its next data.
TEST_F(FlowTableTest, ConnectionsOpenAtTheStartAreKeptWithoutANameAndABlockClosesThem) {
    const FlowKey allowedTls = flowKey(IpFamily::v4, IpPacket::tcp, 40500, 443);
    const FlowKey undecidedTls = flowKey(IpFamily::v6, IpPacket::tcp, 40501, 443);
    const FlowKey quic = flowKey(IpFamily::v4, IpPacket::udp, 40502, 443);
    const FlowKey dns = flowKey(IpFamily::v4, IpPacket::udp, 40503, 53);
    const FlowKey dropped = flowKey(IpFamily::v4, IpPacket::tcp, 40504, 443);
    const FlowKey otherBitsToo = flowKey(IpFamily::v4, IpPacket::tcp, 40505, 8080);
    const FlowKey refusedQuery = flowKey(IpFamily::v4, IpPacket::udp, 40506, 443);
    EXPECT_EQ(table.keepOpenConnections({{allowedTls, 0x01000000},
                                         {undecidedTls, 0},
                                         {quic, 0x01000000},
                                         {dns, 0},
                                         {dropped, 0x02000000},
                                         {otherBitsToo, allowedMark},
                                         {refusedQuery, refusedMark}},
                                        now),
              4u);
    // Nothing blocked: nothing to reach, and the undecided one goes on.
    EXPECT_TRUE(table.connectionsToReopen(now).empty());
    Verdicts got = feed(ipPacket(undecidedTls, 5000, ack, encryptedRecord()));
    EXPECT_EQ(got, only(allowedMark));
    block({"blocked.test"});
    auto reopened = table.connectionsToReopen(now);
    std::sort(reopened.begin(), reopened.end());
    std::vector<FlowKey> expected = {allowedTls, undecidedTls, quic, otherBitsToo};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reopened, expected);
    // Reopened, their next data is dropped: what they were opened for is
    // not known.
    got = feed(ipPacket(allowedTls, 9000, ack, encryptedRecord()));
    EXPECT_EQ(got, only(droppedMark));
    // A connection opened since is read and named as always: an allowed
    // one goes on.
    const FlowKey since = flowKey(IpFamily::v4, IpPacket::tcp, 40507, 443);
    auto hello = test::realisticClientHello("allowed.test");
    auto encrypted = encryptedRecord();
    hello.insert(hello.end(), encrypted.begin(), encrypted.end());
    feed(ipPacket(since, 100, syn));
    got = feed(ipPacket(since, 101, ack, hello));
    EXPECT_EQ(got, only(watchingMark));
    serverCopy(since, 0x5150, {}, 101 + static_cast<std::uint32_t>(hello.size()));
    EXPECT_EQ(table.takeConnectionsToSettle(), std::vector<FlowKey>{since});
    block({"other.test"});
    reopened = table.connectionsToReopen(now);
    EXPECT_EQ(std::find(reopened.begin(), reopened.end(), since), reopened.end());
}

// Who sends a flow's packets, as the queue names them: a local program's
// account, or the interface a forwarded packet came in through (neither:
// this machine without a socket), from an address.
struct Sender {
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> inInterface;
    const char* address;

    FlowKey key(std::uint16_t port) const {
        FlowKey key = flowKey(IpFamily::v4, IpPacket::tcp, port, 443);
        inet_pton(AF_INET, address, key.localAddress.data());
        return key;
    }
};

constexpr std::uint32_t routedInterface = 2;
constexpr std::uint32_t otherInterface = 3;

// One owner fills the table of flows being read: another's new connection
// is still read and judged, and room is made from the flows of whoever
// holds the most, oldest first.
struct FlowOwnerCase {
    const char* what;
    Sender flood;
    Sender other;
};

void PrintTo(const FlowOwnerCase& c, std::ostream* os) { *os << c.what; }

class SendersTest : public FlowTableTest {
protected:
    Verdicts feedAs(FlowTable& to, const Sender& sender, const test::PacketBytes& bytes) {
        return feedTo(to, bytes, queuedMark, sender.uid, sender.inInterface);
    }
};

class PastTheFlowBound : public SendersTest, public testing::WithParamInterface<FlowOwnerCase> {};

TEST_P(PastTheFlowBound, TheOwnerWithTheMostMakesRoomForAnother) {
    const auto& c = GetParam();
    block({"blocked.test"});
    FlowTableLimits limits;
    limits.trackedFlows = 6;
    FlowTable small{provider, sources, *FlowMarks::fromMask(0x0f000000), limits};
    std::vector<FlowKey> flood;
    for (std::uint16_t port = 42000; port < 42006; ++port) {
        flood.push_back(c.flood.key(port));
        feedAs(small, c.flood, ipPacket(flood.back(), 100, syn));
    }
    // Another's idle connection, then its hellos: each is read, not refused.
    const FlowKey idle = c.other.key(43000);
    Verdicts got = feedAs(small, c.other, ipPacket(idle, 100, syn));
    EXPECT_EQ(got, only(undecidedMark));
    EXPECT_EQ(small.takeConnectionsToClose(), std::vector<FlowKey>{flood[0]});
    const FlowKey allowed = c.other.key(43001);
    feedAs(small, c.other, ipPacket(allowed, 100, syn));
    const FlowKey blocked = c.other.key(43002);
    feedAs(small, c.other, ipPacket(blocked, 100, syn));
    EXPECT_EQ(small.takeConnectionsToClose(), (std::vector<FlowKey>{flood[1], flood[2]}));
    // The flood's next connection makes room from its own, also when it
    // holds no more than the other.
    feedAs(small, c.flood, ipPacket(c.flood.key(42010), 100, syn));
    EXPECT_EQ(small.takeConnectionsToClose(), std::vector<FlowKey>{flood[3]});
    auto withNext = test::realisticClientHello("allowed.test");
    auto encrypted = encryptedRecord();
    withNext.insert(withNext.end(), encrypted.begin(), encrypted.end());
    got = feedAs(small, c.other, ipPacket(allowed, 101, ack, withNext));
    EXPECT_EQ(got, only(watchingMark));
    got = feedAs(small, c.other, ipPacket(blocked, 101, ack, test::realisticClientHello("blocked.test")));
    EXPECT_EQ(got, only(droppedMark));
    // A flow made room from was closed: its next packet stays closed, and
    // whatever it says, it is never read as a fresh start.
    got = feedAs(small, c.flood, ipPacket(flood[0], 101, ack, test::realisticClientHello("allowed.test")));
    EXPECT_EQ(got, only(droppedMark));
    got = feedAs(small, c.other, ipPacket(idle, 101, ack, test::realisticClientHello("blocked.test")));
    EXPECT_EQ(got, only(droppedMark));
    EXPECT_EQ(small.counters().closedOverLimit, 4u);
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, PastTheFlowBound,
    testing::Values(FlowOwnerCase{"AnAccountAndRoot", {65534u, std::nullopt, "192.0.2.1"},
                                  {0u, std::nullopt, "192.0.2.1"}},
                    FlowOwnerCase{"TwoInterfaces", {std::nullopt, routedInterface, "10.71.1.2"},
                                  {std::nullopt, otherInterface, "10.71.2.3"}},
                    FlowOwnerCase{"ARoutedHostAndRoot", {std::nullopt, routedInterface, "10.71.1.2"},
                                  {0u, std::nullopt, "192.0.2.1"}},
                    // A packet with neither account nor interface is no
                    // account's: it never takes an account's room.
                    FlowOwnerCase{"ThisMachineWithoutASocketAndAnAccount", {std::nullopt, std::nullopt, "192.0.2.1"},
                                  {65534u, std::nullopt, "192.0.2.1"}}),
    [](const auto& info) { return std::string(info.param.what); });

// A routed host makes up a source address for every other connection it
// opens, far past one bound of the table: room is made only from the
// flows of the interface it comes in through, however many addresses it
// used. The flows of a local account and of a host on another interface,
// opened before the flood and each a smaller share, are neither closed
// nor refused, and are read and judged to the end.
struct MadeUpSourcesCase {
    const char* what;
    // What each flow takes of the bound that the flood goes past.
    enum class Holds { aPlace, keptBytes, aName } holds;
    FlowTableLimits limits;
};

void PrintTo(const MadeUpSourcesCase& c, std::ostream* os) { *os << c.what; }

class MadeUpSources : public SendersTest, public testing::WithParamInterface<MadeUpSourcesCase> {
protected:
    using Holds = MadeUpSourcesCase::Holds;

    static test::Bytes hello() { return test::realisticClientHello("allowed.test", 600); }

    // Opens a flow that takes its place in the bound: a SYN (a flow being
    // read), the first half of a hello (its kept bytes), or a whole hello
    // and a record its server answered (a name kept).
    void takePlace(FlowTable& to, const Sender& sender, const FlowKey& key, Holds holds) {
        feedAs(to, sender, ipPacket(key, 100, syn));
        const auto whole = hello();
        if (holds == Holds::keptBytes)
            feedAs(to, sender, ipPacket(key, 101, ack, test::Bytes(whole.begin(), whole.begin() + 300)));
        if (holds != Holds::aName) return;
        auto withNext = whole;
        auto encrypted = encryptedRecord();
        withNext.insert(withNext.end(), encrypted.begin(), encrypted.end());
        feedAs(to, sender, ipPacket(key, 101, ack, withNext));
        serverCopyTo(to, key, 0x5150, {}, 101 + static_cast<std::uint32_t>(withNext.size()));
        to.takeConnectionsToSettle();
    }

    // The rest of a flow's hello and the record after it: read, allowed
    // and let through watching its server's answer.
    Verdicts finish(FlowTable& to, const Sender& sender, const FlowKey& key, Holds holds) {
        const auto whole = hello();
        const std::size_t sent = holds == Holds::keptBytes ? 300 : 0;
        test::Bytes rest(whole.begin() + static_cast<std::ptrdiff_t>(sent), whole.end());
        auto encrypted = encryptedRecord();
        rest.insert(rest.end(), encrypted.begin(), encrypted.end());
        return feedAs(to, sender, ipPacket(key, 101 + static_cast<std::uint32_t>(sent), ack, rest));
    }
};

TEST_P(MadeUpSources, CloseOnlyTheFlowsOfTheirInterface) {
    const auto& c = GetParam();
    block({"blocked.test"});
    FlowTable small{provider, sources, *FlowMarks::fromMask(0x0f000000), c.limits};
    const Sender nobody{65534u, std::nullopt, "192.0.2.1"};
    const Sender neighbour{std::nullopt, otherInterface, "10.71.2.3"};
    std::vector<std::pair<Sender, FlowKey>> kept;
    for (std::uint16_t port = 43000; port < 43003; ++port) kept.emplace_back(nobody, nobody.key(port));
    kept.emplace_back(neighbour, neighbour.key(43003));
    for (const auto& [sender, key] : kept) takePlace(small, sender, key, c.holds);
    // Two connections from each of 12 made-up addresses, all on one
    // interface: no address holds as many as the account.
    std::vector<std::string> addresses;
    std::vector<FlowKey> flood;
    for (int host = 10; host < 22; ++host) addresses.push_back("10.71.1." + std::to_string(host));
    std::uint16_t port = 42000;
    for (const auto& address : addresses) {
        const Sender routed{std::nullopt, routedInterface, address.c_str()};
        for (int i = 0; i < 2; ++i) {
            flood.push_back(routed.key(port++));
            takePlace(small, routed, flood.back(), c.holds);
        }
    }
    // The bound was reached, and only the flood paid for it.
    EXPECT_GT(small.counters().closedOverLimit, 0u);
    for (const auto& closed : small.takeConnectionsToClose())
        EXPECT_NE(std::find(flood.begin(), flood.end(), closed), flood.end()) << closed.localAddressText();
    if (c.holds == Holds::aName) {
        // Every name kept: a block of it still reaches each connection.
        ASSERT_NO_FATAL_FAILURE(block({"allowed.test"}));
        const auto reopened = small.connectionsToReopen(now);
        for (const auto& [sender, key] : kept)
            EXPECT_NE(std::find(reopened.begin(), reopened.end(), key), reopened.end()) << key.localPort;
        return;
    }
    for (const auto& [sender, key] : kept) {
        Verdicts got = finish(small, sender, key, c.holds);
        EXPECT_EQ(got, only(watchingMark)) << key.localPort;
    }
}

INSTANTIATE_TEST_SUITE_P(FlowTable, MadeUpSources,
                         testing::Values(MadeUpSourcesCase{"PastTheFlowsBeingRead", MadeUpSourcesCase::Holds::aPlace,
                                                           FlowTableLimits{.trackedFlows = 10}},
                                         MadeUpSourcesCase{"PastTheKeptBytes", MadeUpSourcesCase::Holds::keptBytes,
                                                           FlowTableLimits{.heldBytesTotal = 3000}},
                                         MadeUpSourcesCase{"PastTheNamesKept", MadeUpSourcesCase::Holds::aName,
                                                           FlowTableLimits{.connectionNames = 10}}),
                         [](const auto& info) { return std::string(info.param.what); });

// One account's unfinished hellos fill the kept bytes: another's hello
// that takes them past the bound is still read whole, and the account
// that keeps the most gives up its oldest flows (they are closed).
TEST_F(FlowTableTest, PastTheKeptBytesTheAccountThatKeepsTheMostGivesThemUp) {
    block({"blocked.test"});
    FlowTableLimits limits;
    limits.heldBytesTotal = 1000;
    FlowTable small{provider, sources, *FlowMarks::fromMask(0x0f000000), limits};
    const FlowKey first = flowKey(IpFamily::v4, IpPacket::tcp, 40600, 443);
    const FlowKey second = flowKey(IpFamily::v4, IpPacket::tcp, 40601, 443);
    const FlowKey root = flowKey(IpFamily::v4, IpPacket::tcp, 40602, 443);
    openTo(small, first, 100, 65534u);
    openTo(small, second, 100, 65534u);
    openTo(small, root, 100, 0u);
    feedTo(small, ipPacket(first, 100, ack, unfinishedRecord(450)), queuedMark, 65534u);
    feedTo(small, ipPacket(second, 100, ack, unfinishedRecord(450)), queuedMark, 65534u);
    auto hello = test::realisticClientHello("allowed.test", 600);
    Verdicts got = feedTo(small, ipPacket(root, 100, ack, test::Bytes(hello.begin(), hello.begin() + 300)),
                          queuedMark, 0u);
    EXPECT_EQ(got, only(undecidedMark));
    EXPECT_EQ(small.takeConnectionsToClose(), std::vector<FlowKey>{first});
    test::Bytes rest(hello.begin() + 300, hello.end());
    auto encrypted = encryptedRecord();
    rest.insert(rest.end(), encrypted.begin(), encrypted.end());
    // Now it keeps more than the account: nothing more is taken from that.
    // Its allow waits for the server's answer, but nothing of what it
    // judged is kept past the bound.
    got = feedTo(small, ipPacket(root, 400, ack, rest), queuedMark, 0u);
    EXPECT_EQ(got, only(watchingMark));
    EXPECT_TRUE(small.takeConnectionsToClose().empty());
    EXPECT_EQ(small.heldBytes(), 450u);
    serverCopyTo(small, root, 0x5150, {}, 400 + static_cast<std::uint32_t>(rest.size()));
    EXPECT_EQ(small.takeConnectionsToSettle(), std::vector<FlowKey>{root});
    // The account's own flow past the bound is judged on what it sent.
    feedTo(small, ipPacket(first, 9000, syn), queuedMark, 65534u);
    got = feedTo(small, ipPacket(first, 9001, ack, unfinishedRecord(900)), queuedMark, 65534u);
    EXPECT_EQ(got, only(droppedMark));
    EXPECT_TRUE(small.takeConnectionsToClose().empty());
    EXPECT_EQ(small.counters().closedOverLimit, 2u);
}

// An account that opens many allowed connections pushes only its own out
// of the table of names: another's older connection keeps its name.
TEST_F(FlowTableTest, PastTheNameBoundTheAccountWithTheMostGivesUpItsOldest) {
    block({"blocked.test"});
    FlowTableLimits limits;
    limits.connectionNames = 4;
    FlowTable small{provider, sources, *FlowMarks::fromMask(0x0f000000), limits};
    const FlowKey root = flowKey(IpFamily::v4, IpPacket::tcp, 40400, 443);
    auto hello = test::realisticClientHello("allowed.test");
    auto encrypted = encryptedRecord();
    hello.insert(hello.end(), encrypted.begin(), encrypted.end());
    // Each let through once its server acknowledges the hello.
    const auto end = 1000 + static_cast<std::uint32_t>(hello.size());
    openTo(small, root, 1000, 0u);
    feedTo(small, ipPacket(root, 1000, ack, hello), queuedMark, 0u);
    serverCopyTo(small, root, 0x5150, {}, end);
    std::vector<FlowKey> flood;
    for (std::uint16_t port = 40401; port < 40407; ++port) {
        flood.push_back(flowKey(IpFamily::v4, IpPacket::tcp, port, 443));
        openTo(small, flood.back(), 1000, 65534u);
        feedTo(small, ipPacket(flood.back(), 1000, ack, hello), queuedMark, 65534u);
        serverCopyTo(small, flood.back(), 0x5150, {}, end);
    }
    EXPECT_EQ(small.takeConnectionsToClose(), (std::vector<FlowKey>{flood[0], flood[1], flood[2]}));
    EXPECT_EQ(small.namedCount(), 4u);
    ASSERT_NO_FATAL_FAILURE(block({"allowed.test"}));
    const auto reopened = small.connectionsToReopen(now);
    EXPECT_NE(std::find(reopened.begin(), reopened.end(), root), reopened.end());
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, PastABound,
    testing::Values(BoundCase{"an unfinished record", unfinishedRecord(600), droppedMark, true},
                    // A hello and the client's next record, which no
                    // second hello can be, say all there is.
                    BoundCase{"a whole allowed hello and an encrypted record",
                              [] {
                                  auto bytes = test::realisticClientHello("allowed.test", 600);
                                  auto encrypted = encryptedRecord();
                                  bytes.insert(bytes.end(), encrypted.begin(), encrypted.end());
                                  return bytes;
                              }(),
                              watchingMark, false},
                    // A second hello may still follow this one.
                    BoundCase{"a whole allowed hello alone", test::realisticClientHello("allowed.test", 600),
                              droppedMark, true},
                    BoundCase{"a whole blocked hello", test::realisticClientHello("blocked.test", 600), droppedMark,
                              true},
                    // An allow read from a SYN's data waits to see those
                    // bytes again; with no room to wait, the flow is closed.
                    BoundCase{"a whole allowed hello on a SYN", test::realisticClientHello("allowed.test", 600),
                              droppedMark, false, syn},
                    BoundCase{"a whole blocked hello on a SYN", test::realisticClientHello("blocked.test", 600),
                              droppedMark, false, syn},
                    // The server reads it without its urgent byte.
                    BoundCase{"a whole allowed hello with an urgent byte",
                              test::realisticClientHello("allowed.test", 600), droppedMark, true,
                              {.urg = true, .acknowledges = 7}}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return ch == ' '; });
        return name;
    });

TEST_F(FlowTableTest, AReadThatCannotBeKeptWholeIsDroppedWhileBlocking) {
    block({"blocked.test"});
    FlowTableLimits limits;
    limits.peekCapacity = 1000;
    FlowTable small{provider, sources, *FlowMarks::fromMask(0x0f000000), limits};
    // A hello of 2,000 bytes naming an allowed host: the reader asks for
    // all of it, which cannot be kept; it is not let through unread.
    auto key = flowKey(IpFamily::v4, IpPacket::tcp, 41002, 443);
    auto hello = test::realisticClientHello("allowed.test", 2000);
    EXPECT_EQ(feedTo(small, ipPacket(key, 100, ack, test::Bytes(hello.begin(), hello.begin() + 1400)), otherBits),
              Verdicts{PacketVerdict::accept(1, droppedMark)});
}

// Undecided, not allowed: an allow would be saved to the packet's
// connection, and everything after it would pass unread.
TEST_F(FlowTableTest, UnreadablePacketsPassUndecidedAndAreLoggedOnce) {
    block({"blocked.test"});
    EXPECT_EQ(feed({0x45, 0}), Verdicts{PacketVerdict::accept(1, undecidedMark)});
    EXPECT_EQ(feed({0x99}), Verdicts{PacketVerdict::accept(2, undecidedMark)});
    EXPECT_EQ(table.counters().unreadable, 2u);
    EXPECT_TRUE(logs.containsPrefix(LogLevel::error, "The filter cannot read a queued packet"));
    auto records = logs.records();
    auto errors = std::count_if(records.begin(), records.end(), [](const auto& r) { return r.level == LogLevel::error; });
    EXPECT_EQ(errors, 1);
}

TEST_F(FlowTableTest, StoppingSettlesADropThatWaitsForItsSource) {
    block({"blocked.test"});
    sources.finishesAtOnce = false;
    open(https);
    feed(ipPacket(https, isn + 1, ack, partialRecord));  // tracked, nothing held
    auto other = flowKey(IpFamily::v4, IpPacket::tcp, 40005, 443);
    feed(ipPacket(other, 99, syn));
    feed(ipPacket(other, 100, ack, test::realisticClientHello("blocked.test")));  // held for its source
    Verdicts out;
    table.releaseAll(now, out);
    EXPECT_EQ(out, Verdicts{PacketVerdict::accept(4, droppedMark)});
    EXPECT_EQ(table.trackedCount(), 0u);
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

constexpr std::uint32_t localAccount = 1000;
constexpr std::uint32_t serverStart = 0xffffffe0;  // the server's bytes wrap past 2^32 too

test::Bytes serverHelloRecord(bool retry) {
    test::Bytes random(32, 0x33);
    if (retry)
        random = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
                  0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
    test::Bytes record = {22, 3, 3, 0, 90, 2, 0, 0, 86, 3, 3};
    record.insert(record.end(), random.begin(), random.end());
    record.resize(95, 0x11);
    return record;
}

// An allowed TLS 1.3 hello goes on "watching", local or routed: its
// client's next flight still comes to the queue until the server's answer
// settles it. (The ruleset copies only answers that came in on the route
// to their source, so a routed host cannot make one up from its side.)
TEST_F(FlowTableTest, AnAllowedHelloLocalOrRoutedGoesOnWatchingItsServersAnswer) {
    block({"blocked.test"});
    const auto local = flowKey(IpFamily::v4, IpPacket::tcp, 41000, 443);
    const auto forwarded = flowKey(IpFamily::v6, IpPacket::tcp, 41001, 443);
    EXPECT_EQ(helloFrom(localAccount, local, "allowed.test", serverStart).mark, watchingMark);
    EXPECT_EQ(helloFrom(std::nullopt, forwarded, "allowed.test", serverStart).mark, watchingMark);
    // A blocked hello is dropped as ever, local or not.
    const auto blocked = flowKey(IpFamily::v4, IpPacket::tcp, 41002, 443);
    EXPECT_EQ(helloFrom(localAccount, blocked, "blocked.test", serverStart).mark, droppedMark);
    EXPECT_TRUE(serverCopy(forwarded, serverStart, serverHelloRecord(false)).empty());
    EXPECT_EQ(table.takeConnectionsToSettle(), std::vector<FlowKey>{forwarded});
    EXPECT_EQ(table.trackedCount(), 1u);
}

// A connection let through is not read again: were the allow to go out
// before the server's answer while nothing is blocked, a block that starts
// before the answer would find the hello's copy sent again unread.
TEST_F(FlowTableTest, WithNothingBlockedAnAllowedHelloWatchesItsServersAnswerAsWhileBlocked) {
    const auto local = flowKey(IpFamily::v4, IpPacket::tcp, 41003, 443);
    EXPECT_EQ(helloFrom(localAccount, local, "allowed.test", serverStart).mark, watchingMark);
    serverCopy(local, serverStart, serverHelloRecord(false));
    EXPECT_EQ(table.takeConnectionsToSettle(), std::vector<FlowKey>{local});
    EXPECT_EQ(table.namedCount(), 1u);
}

struct CopiesCase {
    const char* name;
    // Each copy: where it starts in the server's stream, and its bytes
    // (the first `from` to `to` bytes of the answer).
    struct Copy {
        std::uint32_t offset;
        std::size_t from;
        std::size_t to;
        bool retry = false;
        std::uint8_t changed = 0;  // non-zero: its first byte is this instead
        // Added to the client's next byte it acknowledges (the hello's end).
        std::int32_t acknowledgesShift = 0;
    };
    std::vector<Copy> copies;
    bool settles;
};

void PrintTo(const CopiesCase& c, std::ostream* os) { *os << c.name; }

class ServerCopies : public FlowTableTest, public testing::WithParamInterface<CopiesCase> {};

// Only a ServerHello that is no retry request, read from the first byte
// of the server's stream, settles the flow: it is decided allowed here
// (its name kept, its next flight reapplied as allowed) and its
// connection is to be flipped. Anything else leaves the flow tracked as
// ever, and its next flight is read: a second hello after a retry
// request is still judged.
TEST_P(ServerCopies, SettleOnlyOnAServerHelloFromTheStart) {
    const auto& c = GetParam();
    block({"blocked.test"});
    const auto key = flowKey(IpFamily::v4, IpPacket::tcp, 41010, 443);
    ASSERT_EQ(helloFrom(localAccount, key, "allowed.test", serverStart).mark, watchingMark);
    for (const auto& copy : c.copies) {
        auto answer = serverHelloRecord(copy.retry);
        test::Bytes part(answer.begin() + static_cast<std::ptrdiff_t>(copy.from),
                         answer.begin() + static_cast<std::ptrdiff_t>(copy.to));
        if (copy.changed) part[0] = copy.changed;
        EXPECT_TRUE(serverCopy(key, serverStart + copy.offset, part,
                               isn + 2001 + static_cast<std::uint32_t>(copy.acknowledgesShift))
                        .empty());
    }
    auto settled = table.takeConnectionsToSettle();
    // The client's next flight: a second hello that names a blocked host.
    test::Bytes next = {20, 3, 3, 0, 1, 1};
    auto second = test::realisticClientHello("blocked.test", 600);
    next.insert(next.end(), second.begin(), second.end());
    auto verdicts = feedFrom(localAccount, ipPacket(key, isn + 2001, ack, next));
    if (c.settles) {
        EXPECT_EQ(settled, std::vector<FlowKey>{key});
        EXPECT_EQ(table.trackedCount(), 0u);
        EXPECT_EQ(table.namedCount(), 1u);
        EXPECT_EQ(table.counters().flowsSettledByAnswer, 1u);
        // The server acts on no later hello: the decision stands.
        EXPECT_EQ(verdicts, only(allowedMark));
    } else {
        EXPECT_TRUE(settled.empty());
        EXPECT_EQ(verdicts, only(droppedMark));
    }
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, ServerCopies,
    testing::Values(CopiesCase{"ServerHello", {{0, 0, 95}}, true},
                    CopiesCase{"ServerHelloInTwoCopies", {{0, 0, 20}, {20, 20, 95}}, true},
                    CopiesCase{"ServerHelloSentAgainOverItsStart", {{0, 0, 20}, {0, 0, 95}}, true},
                    CopiesCase{"HelloRetryRequest", {{0, 0, 95, true}}, false},
                    CopiesCase{"HelloRetryRequestInTwoCopies", {{0, 0, 30, true}, {30, 30, 95, true}}, false},
                    CopiesCase{"AnAlert", {{0, 0, 7, false, 21}}, false},
                    CopiesCase{"TooShort", {{0, 0, 42}}, false},
                    CopiesCase{"NotFromTheFirstByte", {{5, 0, 95}}, false},
                    CopiesCase{"FromBeforeTheFirstByte", {{0xfffffffb, 0, 95}}, false},
                    // The second half first: past a gap, it is not kept.
                    CopiesCase{"TheSecondHalfFirst", {{20, 20, 95}, {0, 0, 20}}, false},
                    // Sent again with other bytes: the client's stack may
                    // keep either.
                    CopiesCase{"SentAgainWithOtherBytes", {{0, 10, 11, false, 0x99}, {0, 0, 95}}, false},
                    // Not an answer to this hello as it stands: another
                    // connection's numbers, or part of the hello unanswered.
                    CopiesCase{"AcknowledgingLessThanTheHello", {{0, 0, 95, false, 0, -600}}, false},
                    CopiesCase{"AcknowledgingMoreThanTheHello", {{0, 0, 95, false, 0, 17}}, false},
                    CopiesCase{"AnotherConnectionsNumbers", {{0, 0, 95, false, 0, 15625}}, false},
                    // One from another connection changes nothing: this
                    // connection's own answer still settles it.
                    CopiesCase{"AnotherConnectionsRetryThenItsOwnServerHello",
                               {{0, 0, 95, true, 0, -15625}, {0, 0, 95}},
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// The server's first flight in one large segment, of which the copy holds
// only the first bytes: the ServerHello is at their start.
TEST_F(FlowTableTest, AServerHelloAtTheStartOfALargeSegmentSettlesItsFlow) {
    block({"blocked.test"});
    const auto key = flowKey(IpFamily::v6, IpPacket::tcp, 41022, 443);
    ASSERT_EQ(helloFrom(localAccount, key, "allowed.test", serverStart).mark, watchingMark);
    auto flight = serverHelloRecord(false);
    flight.resize(1200, 0x17);
    serverCopy(key, serverStart, flight);
    EXPECT_EQ(table.takeConnectionsToSettle(), std::vector<FlowKey>{key});
}

// Connection 1's hello was let through watching; it closed, and
// connection 2 from the same port (a SYN with another number, queued after
// connection 1's packets) is watched in turn. Connection 1's server's
// answer, whenever its copy comes and even if its server chose the same
// numbers, settles nothing of connection 2: only connection 2's own
// answer does, and its retry request lets its second hello be judged.
TEST_F(FlowTableTest, AnEarlierConnectionsAnswerSettlesNothingOfALaterOneOverTheAddressPair) {
    block({"blocked.test"});
    const auto key = flowKey(IpFamily::v4, IpPacket::tcp, 41030, 443);
    ASSERT_EQ(helloFrom(localAccount, key, "allowed.test", serverStart).mark, watchingMark);
    const std::uint32_t later = isn + 15625;
    ASSERT_EQ(helloFrom(localAccount, key, "allowed.test", serverStart, later).mark, watchingMark);
    serverCopy(key, serverStart, serverHelloRecord(false), isn + 2001);
    EXPECT_TRUE(table.takeConnectionsToSettle().empty());
    serverCopy(key, serverStart, serverHelloRecord(true), later + 2001);
    EXPECT_TRUE(table.takeConnectionsToSettle().empty());
    test::Bytes next = {20, 3, 3, 0, 1, 1};
    auto second = test::realisticClientHello("blocked.test", 600);
    next.insert(next.end(), second.begin(), second.end());
    auto verdicts = feedFrom(localAccount, ipPacket(key, later + 2001, ack, next));
    EXPECT_EQ(verdicts, only(droppedMark));
}

// The client's next flight reached the queue before the server's copy
// was read: it decided the flow, and the copy flips nothing.
// The client's next flight before its server's answer (sent at once, not
// in answer to it) lets nothing through: until the server acknowledges
// the hello, a copy of it sent again must still come to the queue. The
// answer settles the flow.
TEST_F(FlowTableTest, TheNextFlightBeforeTheAnswerWaitsForIt) {
    block({"blocked.test"});
    const auto key = flowKey(IpFamily::v6, IpPacket::tcp, 41020, 443);
    ASSERT_EQ(helloFrom(localAccount, key, "allowed.test", serverStart).mark, watchingMark);
    auto next = feedFrom(localAccount, ipPacket(key, isn + 2001, ack, encryptedRecord()));
    EXPECT_EQ(next, only(undecidedMark));
    serverCopy(key, serverStart, serverHelloRecord(false));
    EXPECT_EQ(table.takeConnectionsToSettle(), std::vector<FlowKey>{key});
    EXPECT_EQ(table.trackedCount(), 0u);
    EXPECT_EQ(table.heldBytes(), 0u);
}

// A client's copy of judged bytes sent again, after the reading moved on
// or allowed the flow: the server reads it when the first copy went
// missing after the filter (a router on the way dropped it, or the sender
// rewrote its memory before sending again), so one that differs from what
// was judged is dropped while anything is blocked. The same bytes again
// change nothing.
struct SentAgainCase {
    const char* what;
    std::optional<std::uint32_t> uid;
    std::uint16_t port;
    std::function<test::Bytes(std::string_view)> request;
    std::uint32_t firstMark;    // the verdict on the judged request
    bool nextFlightFirst = false;  // the client's next record before the copy
};

void PrintTo(const SentAgainCase& c, std::ostream* os) { *os << c.what; }

class SentAgain : public FlowTableTest, public testing::WithParamInterface<SentAgainCase> {};

TEST_P(SentAgain, IsHeldToWhatWasJudged) {
    const auto& c = GetParam();
    block({"blocked.test"});
    const auto key = flowKey(IpFamily::v4, IpPacket::tcp, 41500, c.port);
    const auto judged = c.request("allowed.test");
    const auto other = c.request("blocked.test");
    ASSERT_EQ(judged.size(), other.size());
    const TcpFlags flags{.acknowledges = serverStart};
    feedFrom(c.uid, ipPacket(key, isn, syn));
    auto got = feedFrom(c.uid, ipPacket(key, isn + 1, flags, judged));
    EXPECT_EQ(got, only(c.firstMark)) << c.what;
    if (c.nextFlightFirst) {
        got = feedFrom(c.uid, ipPacket(key, isn + 1 + static_cast<std::uint32_t>(judged.size()), flags,
                                       encryptedRecord()));
        EXPECT_EQ(got, only(undecidedMark)) << c.what;
    }
    got = feedFrom(c.uid, ipPacket(key, isn + 1, flags, judged));
    EXPECT_EQ(got, only(undecidedMark)) << c.what;
    got = feedFrom(c.uid, ipPacket(key, isn + 1, flags, other));
    EXPECT_EQ(got, only(droppedMark)) << c.what;
    EXPECT_EQ(table.counters().droppedUnreadable, 1u) << c.what;
    EXPECT_EQ(table.counters().flowsAllowed, 0u) << c.what;
}

// A hello that offers no TLS 1.3, which no retry can follow.
test::Bytes helloWithoutTls13(std::string_view name) {
    test::ClientHelloShape shape;
    shape.extensions.push_back(test::serverNameExtension(name));
    shape.extensions.push_back(test::extension(10, {0, 2, 0, 29}));
    return test::clientHello(shape);
}

// As long as a hello, but no protocol: one byte in front of it.
test::Bytes noProtocol(std::string_view name) {
    auto bytes = test::realisticClientHello(name);
    bytes.insert(bytes.begin(), 'x');
    return bytes;
}

test::Bytes getFrom(std::string_view host) {
    return test::bytesOfText("GET / HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, SentAgain,
    testing::Values(
        SentAgainCase{"a routed host's hello watching its server's answer", std::nullopt, 443,
                      [](std::string_view name) { return test::realisticClientHello(name); }, watchingMark},
        SentAgainCase{"a routed hello whose next flight came before the answer", std::nullopt, 443,
                      [](std::string_view name) { return test::realisticClientHello(name); }, watchingMark, true},
        SentAgainCase{"a routed hello that offers no TLS 1.3", std::nullopt, 443, helloWithoutTls13, watchingMark},
        // No protocol at all is allowed at once, and the server reads a
        // hello sent again over its numbers.
        SentAgainCase{"a local first message of no protocol", localAccount, 443, noProtocol, watchingMark},
        SentAgainCase{"a routed first message of no protocol", std::nullopt, 443, noProtocol, watchingMark},
        SentAgainCase{"a local hello watching its server's answer", localAccount, 443,
                      [](std::string_view name) { return test::realisticClientHello(name); }, watchingMark},
        SentAgainCase{"a local hello whose next flight came before the answer", localAccount, 443,
                      [](std::string_view name) { return test::realisticClientHello(name); }, watchingMark, true},
        SentAgainCase{"a local hello that offers no TLS 1.3", localAccount, 443, helloWithoutTls13, watchingMark},
        SentAgainCase{"a kept-alive HTTP request", std::nullopt, 80, getFrom, undecidedMark}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        return name;
    });

// Judged bytes let go to make room, or judged long ago, cannot be held to
// anything: a copy that reaches back to them is dropped while anything is
// blocked.
TEST_F(FlowTableTest, ACopyReachingBackToBytesLetGoIsDropped) {
    block({"blocked.test"});
    const auto key = flowKey(IpFamily::v4, IpPacket::tcp, 41510, 80);
    open(key);
    const auto first = getFrom("allowed.test");
    feed(ipPacket(key, isn + 1, ack, first));
    expire(std::chrono::seconds(61));
    const auto second = getFrom("allowed.test");
    auto got = feed(ipPacket(key, isn + 1 + static_cast<std::uint32_t>(first.size()), ack, second));
    EXPECT_EQ(got, only(undecidedMark));
    got = feed(ipPacket(key, isn + 1, ack, first));
    EXPECT_EQ(got, only(droppedMark));
}

// An allow that its reading gave (a hello that offers no TLS 1.3, a first
// message of no protocol) waits, local or routed, for its server to
// acknowledge every judged byte: only an answer that does, and that
// acknowledges nothing the client never sent, settles the flow.
struct AcknowledgementCase {
    const char* what;
    std::optional<std::uint32_t> uid;
    // Bytes the client sends past the judged ones before the answer.
    std::uint32_t sentPast;
    // Added to the judged bytes' end, the number the answer acknowledges;
    // none: no ACK flag.
    std::optional<std::int32_t> acknowledgesShift;
    bool withData;
    bool settles;
};

void PrintTo(const AcknowledgementCase& c, std::ostream* os) { *os << c.what; }

class Acknowledgement : public FlowTableTest, public testing::WithParamInterface<AcknowledgementCase> {};

TEST_P(Acknowledgement, OfEveryJudgedByteSettlesAnAllow) {
    const auto& c = GetParam();
    block({"blocked.test"});
    for (const auto& request : std::vector<std::function<test::Bytes(std::string_view)>>{helloWithoutTls13, noProtocol}) {
        const auto key = flowKey(IpFamily::v4, IpPacket::tcp, 41600, 443);
        const auto judged = request("allowed.test");
        const std::uint32_t judgedEnd = isn + 1 + static_cast<std::uint32_t>(judged.size());
        feedFrom(c.uid, ipPacket(key, isn, syn));
        auto got = feedFrom(c.uid, ipPacket(key, isn + 1, TcpFlags{.acknowledges = serverStart}, judged));
        ASSERT_EQ(got, only(watchingMark));
        if (c.sentPast) {
            got = feedFrom(c.uid, ipPacket(key, judgedEnd, ack, test::Bytes(c.sentPast, 0x42)));
            EXPECT_EQ(got, only(undecidedMark));
        }
        serverCopy(key, serverStart, c.withData ? test::Bytes(10, 0x55) : test::Bytes{},
                   judgedEnd + static_cast<std::uint32_t>(c.acknowledgesShift.value_or(0)), 256,
                   c.acknowledgesShift.has_value());
        if (c.settles) {
            EXPECT_EQ(table.takeConnectionsToSettle(), std::vector<FlowKey>{key});
            EXPECT_EQ(table.trackedCount(), 0u);
        } else {
            EXPECT_TRUE(table.takeConnectionsToSettle().empty());
            // Still held to what was judged: another message in its place
            // is dropped.
            got = feedFrom(c.uid, ipPacket(key, isn + 1, ack, request("blocked.test")));
            EXPECT_EQ(got, only(droppedMark));
        }
        // The next round over a fresh table.
        table.connectionEnded(key);
        expire(std::chrono::seconds(11));
    }
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, Acknowledgement,
    testing::Values(AcknowledgementCase{"LocalPureAcknowledgement", localAccount, 0, 0, false, true},
                    AcknowledgementCase{"RoutedPureAcknowledgement", std::nullopt, 0, 0, false, true},
                    AcknowledgementCase{"RoutedAnswerWithData", std::nullopt, 0, 0, true, true},
                    AcknowledgementCase{"AcknowledgingBytesSentSince", std::nullopt, 30, 30, false, true},
                    AcknowledgementCase{"AcknowledgingLessThanWasJudged", std::nullopt, 0, -1, false, false},
                    AcknowledgementCase{"AcknowledgingMoreThanWasSent", std::nullopt, 30, 31, false, false},
                    AcknowledgementCase{"AnotherConnectionsNumbers", localAccount, 0, 15625, false, false},
                    AcknowledgementCase{"NoAcknowledgement", std::nullopt, 0, std::nullopt, true, false}),
    [](const auto& info) { return std::string(info.param.what); });

// The name the hello was let through by is blocked by the time the
// server answers: nothing is settled, the next flight is judged.
TEST_F(FlowTableTest, ACopyForANameBlockedSinceSettlesNothing) {
    block({"blocked.test"});
    const auto key = flowKey(IpFamily::v4, IpPacket::tcp, 41021, 443);
    ASSERT_EQ(helloFrom(localAccount, key, "allowed.test", serverStart).mark, watchingMark);
    ASSERT_FALSE(cache.update(FilterPlanPush{2, test::planBlocking({"blocked.test", "allowed.test"})}, now));
    serverCopy(key, serverStart, serverHelloRecord(false));
    EXPECT_TRUE(table.takeConnectionsToSettle().empty());
    EXPECT_EQ(table.trackedCount(), 1u);
}

// A local program's connection to a port that nat OUTPUT sends on to a
// server elsewhere: the queue saw the address the program asked for
// (`key`), and the server's answers come from the server's own address
// (`translated`). Its connection, looked up by the loop, names the flow.
struct TranslatedCase {
    const char* name;
    enum class Connection { itsOwn, none, anotherPorts, anotherServersFromItsPort, itsOwnAsUdp, itsOwnInTheOtherFamily };
    Connection connection;
    bool settles;
};

void PrintTo(const TranslatedCase& c, std::ostream* os) { *os << c.name; }

class TranslatedAnswer : public FlowTableTest, public testing::WithParamInterface<TranslatedCase> {
protected:
    // A flow from `localPort` that sent a hello offering no TLS 1.3 (allowed
    // at once, awaiting the server's acknowledgement), numbered from
    // `start`: the byte after the hello.
    std::uint32_t awaiting(const FlowKey& key, std::uint32_t start) {
        const auto hello = helloWithoutTls13("allowed.test");
        feedFrom(localAccount, ipPacket(key, start, syn));
        auto got = feedFrom(localAccount, ipPacket(key, start + 1, TcpFlags{.acknowledges = serverStart}, hello));
        EXPECT_EQ(got, only(watchingMark));
        return start + 1 + static_cast<std::uint32_t>(hello.size());
    }

    // The key a segment from the server `key` was sent on to names.
    static FlowKey translated(FlowKey key) {
        inet_pton(key.family == IpFamily::v4 ? AF_INET : AF_INET6,
                  key.family == IpFamily::v4 ? "203.0.113.9" : "2001:db8::9", key.remoteAddress.data());
        key.remotePort = 443;
        return key;
    }

    // What the table settles from a pure acknowledgement of `acknowledges`
    // sent from `key`'s translated server, carrying `connection`.
    std::vector<FlowKey> settledFrom(const FlowKey& key, std::uint32_t acknowledges,
                                     std::optional<FlowKey> connection) {
        copyTo(table, serverSegment(translated(key), serverStart, TcpFlags{.acknowledges = acknowledges}),
               connection);
        return table.takeConnectionsToSettle();
    }
};

// Only the copy's own connection settles the flow; one naming another
// flow, or none, settles nothing of either, and the flow's own connection
// still settles it afterwards.
TEST_P(TranslatedAnswer, SettlesAFlowByItsConnectionOnly) {
    const auto& c = GetParam();
    block({"blocked.test"});
    using Connection = TranslatedCase::Connection;
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        SCOPED_TRACE(family == IpFamily::v4 ? "IPv4" : "IPv6");
        const auto key = flowKey(family, IpPacket::tcp, 41700, 8443);
        const auto judgedEnd = awaiting(key, isn);
        // Watched too: from another port with the same numbers (the
        // answer would fit it), and from the flow's own port to another
        // server with numbers of its own.
        auto anotherPorts = flowKey(family, IpPacket::tcp, 41701, 8443);
        auto anotherServers = flowKey(family, IpPacket::tcp, 41700, 9443);
        awaiting(anotherPorts, isn);
        awaiting(anotherServers, isn + 31250);
        auto asUdp = key;
        asUdp.protocol = IpPacket::udp;
        auto otherFamily = key;
        otherFamily.family = family == IpFamily::v4 ? IpFamily::v6 : IpFamily::v4;
        std::optional<FlowKey> connection;
        switch (c.connection) {
        case Connection::itsOwn: connection = key; break;
        case Connection::none: break;
        case Connection::anotherPorts: connection = anotherPorts; break;
        case Connection::anotherServersFromItsPort: connection = anotherServers; break;
        case Connection::itsOwnAsUdp: connection = asUdp; break;
        case Connection::itsOwnInTheOtherFamily: connection = otherFamily; break;
        }
        auto settled = settledFrom(key, judgedEnd, connection);
        if (c.settles) {
            EXPECT_EQ(settled, std::vector<FlowKey>{key});
        } else {
            EXPECT_TRUE(settled.empty());
            EXPECT_EQ(settledFrom(key, judgedEnd, key), std::vector<FlowKey>{key});
        }
        // Only that flow: the others still await their own answers.
        EXPECT_EQ(table.trackedCount(), 2u);
        for (const auto& other : {anotherPorts, anotherServers}) table.connectionEnded(other);
        table.connectionEnded(key);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FlowTable, TranslatedAnswer,
    testing::Values(TranslatedCase{"ItsOwnConnection", TranslatedCase::Connection::itsOwn, true},
                    TranslatedCase{"NoConnection", TranslatedCase::Connection::none, false},
                    TranslatedCase{"AnotherPortsConnection", TranslatedCase::Connection::anotherPorts, false},
                    TranslatedCase{"AnotherServersConnectionFromItsPort",
                                   TranslatedCase::Connection::anotherServersFromItsPort, false},
                    TranslatedCase{"ItsOwnConnectionAsUdp", TranslatedCase::Connection::itsOwnAsUdp, false},
                    TranslatedCase{"ItsOwnConnectionInTheOtherFamily",
                                   TranslatedCase::Connection::itsOwnInTheOtherFamily, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The loop looks a copy's connection up only when the copy could settle
// a flow and its addresses name none: by the key they name.
TEST_F(FlowTableTest, OnlyACopyWhoseAddressesNameNoFlowIsLookedUp) {
    block({"blocked.test"});
    const auto key = flowKey(IpFamily::v4, IpPacket::tcp, 41710, 443);
    ASSERT_EQ(helloFrom(localAccount, key, "allowed.test", serverStart).mark, watchingMark);
    auto fromElsewhere = key;
    fromElsewhere.remotePort = 8443;
    const TcpFlags acknowledgement{.acknowledges = isn + 2001};
    struct Case {
        const char* what;
        test::PacketBytes bytes;
        std::optional<FlowKey> connection;
        std::optional<FlowKey> looksUp;
    };
    const Case cases[] = {
        {"its flow's addresses", serverSegment(key, serverStart, acknowledgement), std::nullopt, std::nullopt},
        {"no flow's addresses", serverSegment(fromElsewhere, serverStart, acknowledgement), std::nullopt,
         fromElsewhere},
        {"looked up already", serverSegment(fromElsewhere, serverStart, acknowledgement), key, std::nullopt},
        {"a SYN-ACK", serverSegment(fromElsewhere, serverStart, TcpFlags{.syn = true}), std::nullopt, std::nullopt},
        {"a reset", serverSegment(fromElsewhere, serverStart, TcpFlags{.rst = true}), std::nullopt, std::nullopt},
        {"not TCP", ipPacket(flowKey(IpFamily::v4, IpPacket::udp, 443, 41710), 0, {}, test::Bytes(20, 1)),
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        QueuedPacket copy;
        copy.bytes = c.bytes;
        copy.connection = c.connection;
        EXPECT_EQ(table.unplacedServerCopy(copy), c.looksUp) << c.what;
    }
}

}  // namespace
}  // namespace kestrand
