/*
 * Checks the verdicts, drop reports and log lines of FilterDataProvider against a real RuleCache
 * in a temporary directory. A test pushes a plan into the cache, hands the provider a fake flow, a
 * name or raw bytes with a fixed clock reading, and compares the verdict. It then takes the
 * collected reports from the fake events, which also empties them for the next step. Two tables
 * cover flows judged when they open and flows judged by their first bytes. The other tests cover
 * empty, ended and changing plans, later data on a connection, start and stop, and many threads at
 * once.
 */
#include "filter/FilterDataProvider.h"

#include <gtest/gtest.h>

#include <ostream>

#include <span>
#include <thread>

#include "tests/filter/ClientHelloSupport.h"
#include "tests/filter/FakeFilterEvents.h"
#include "tests/filter/FakeFlow.h"
#include "tests/filter/LogCapture.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/PrintSupport.h"
#include "tests/filter/TempDirectory.h"

namespace kestrand {
namespace {

using test::FakeFlow;
using test::mondayMorning;
using Kind = DropReport::Kind;

// One reading serves both for pushing plans and for judging flows, so no block begins or ends
// between the two. Tests that need time to pass build their own readings.
const ClockReading now = test::clockAt(mondayMorning);

class FilterDataProviderTest : public testing::Test {
protected:
    // The cache must take the plan without returning an error. A failed ASSERT returns from this
    // helper only, so the calling test goes on with whatever plan was in force before.
    void push(BlockPlan plan) { ASSERT_FALSE(cache.update(FilterPlanPush{1, std::move(plan)}, now)); }
    // The plan's second host is also a known resolver, which lets the table show which of the two
    // reasons a report gives.
    void blockSomething() { push(test::planBlocking({"blocked.example", "dns.google"})); }

    // The order of these members matters: the cache is built from the directory's path, and the
    // provider from the cache and the events. They are destroyed in reverse, so the provider goes
    // before what it uses, and the log capture goes last.
    test::LogCapture logs;
    test::TempDirectory directory;
    RuleCache cache{directory.path()};
    test::FakeFilterEvents events;
    FilterDataProvider provider{cache, events};
};

// A row without a report demands that none is made, even where the verdict is a drop, as for UDP
// 443. A row with a report must have a hostname too, since the test reads it without checking.
struct NewFlowCase {
    const char* what;
    FlowProtocol protocol;
    std::optional<std::uint16_t> port;
    std::optional<std::string> hostname;
    FlowVerdict expected;
    std::optional<Kind> report;
    std::string matchingEntry = {};
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NewFlowCase& c, std::ostream* os) { *os << c.what; }

// Each row gets a fresh fixture, so no plan or report carries over from the row before.
class NewFlowWhileBlocking : public FilterDataProviderTest, public testing::WithParamInterface<NewFlowCase> {};

TEST_P(NewFlowWhileBlocking, DecidesAsExpected) {
    const auto& c = GetParam();
    blockSomething();
    FakeFlow flow(c.protocol, c.port, c.hostname);
    // Every flow has a source to offer. A resolver drop reported without one therefore shows that
    // the provider did not ask, not that there was nothing to find.
    flow.source = "/usr/lib/firefox/firefox";
    EXPECT_EQ(provider.handleNewFlow(flow, now), c.expected) << c.what;
    auto reports = events.takeReports();
    if (!c.report) {
        EXPECT_TRUE(reports.empty()) << c.what;
        return;
    }
    // This has to be an ASSERT: the lines below read the first report, which would not exist if
    // the list were empty.
    ASSERT_EQ(reports.size(), 1u) << c.what;
    EXPECT_EQ(reports[0].kind, *c.report);
    EXPECT_EQ(reports[0].host, *c.hostname) << "the host as the flow named it";
    EXPECT_EQ(reports[0].matchingEntry, c.matchingEntry);
    EXPECT_EQ(reports[0].at, now.monotonic);
    if (*c.report == Kind::blockedHost) {
        EXPECT_EQ(reports[0].sourceID, flow.source);
    } else {
        EXPECT_EQ(reports[0].sourceID, std::nullopt);
        EXPECT_EQ(flow.sourceLookups, 0) << "a resolver drop does not look up its source";
    }
}

constexpr auto tcp = FlowProtocol::tcp;
constexpr auto udp = FlowProtocol::udp;

// The rows show which rule wins. UDP 443 is dropped with or without a name and is not reported,
// while port 53 passes even for a blocked host or a resolver. Otherwise a name is matched by whole
// labels, so "cdn.blocked.example" is dropped and "notblocked.example" passes. A host that is both
// in the plan and a resolver is reported as blockedHost. TCP without a name, or with an empty one,
// asks for the first 2048 bytes on whatever port; other flows without a name pass.
INSTANTIATE_TEST_SUITE_P(
    Table, NewFlowWhileBlocking,
    testing::Values(
        NewFlowCase{"UDP 443 without a name", udp, 443, {}, FlowVerdict::drop(), {}},
        NewFlowCase{"UDP 443 to an allowed name", udp, 443, "allowed.example", FlowVerdict::drop(), {}},
        NewFlowCase{"UDP 443 to a blocked name", udp, 443, "blocked.example", FlowVerdict::drop(), {}},
        NewFlowCase{"UDP 53 to a blocked name", udp, 53, "blocked.example", FlowVerdict::allow(), {}},
        NewFlowCase{"TCP 53 to a blocked name", tcp, 53, "blocked.example", FlowVerdict::allow(), {}},
        NewFlowCase{"TCP 53 to a resolver", tcp, 53, "cloudflare-dns.com", FlowVerdict::allow(), {}},
        NewFlowCase{"subdomain of a blocked host", tcp, 443, "cdn.blocked.example", FlowVerdict::drop(),
                    Kind::blockedHost, "blocked.example"},
        NewFlowCase{"blocked host written oddly", tcp, 443, "WWW.Blocked.Example.", FlowVerdict::drop(),
                    Kind::blockedHost, "blocked.example"},
        NewFlowCase{"blocked host on any port", tcp, 8443, "blocked.example", FlowVerdict::drop(), Kind::blockedHost,
                    "blocked.example"},
        NewFlowCase{"blocked host over UDP", udp, 5000, "blocked.example", FlowVerdict::drop(), Kind::blockedHost,
                    "blocked.example"},
        NewFlowCase{"blocked host without a port", FlowProtocol::other, {}, "blocked.example", FlowVerdict::drop(),
                    Kind::blockedHost, "blocked.example"},
        NewFlowCase{"allowed host", tcp, 443, "allowed.example", FlowVerdict::allow(), {}},
        NewFlowCase{"lookalike host", tcp, 443, "notblocked.example", FlowVerdict::allow(), {}},
        NewFlowCase{"blocked by the plan and a resolver", tcp, 443, "dns.google", FlowVerdict::drop(),
                    Kind::blockedHost, "dns.google"},
        NewFlowCase{"a resolver's subdomain", tcp, 443, "mozilla.cloudflare-dns.com", FlowVerdict::drop(),
                    Kind::secureDNSServer, "cloudflare-dns.com"},
        NewFlowCase{"a resolver on another port", tcp, 8443, "dns.quad9.net", FlowVerdict::drop(),
                    Kind::secureDNSServer, "dns.quad9.net"},
        NewFlowCase{"TCP 443 without a name", tcp, 443, {}, FlowVerdict::needMoreBytes(2048), {}},
        NewFlowCase{"TCP 443 with an empty name", tcp, 443, "", FlowVerdict::needMoreBytes(2048), {}},
        NewFlowCase{"TCP 80 without a name", tcp, 80, {}, FlowVerdict::needMoreBytes(2048), {}},
        // Linux gives no host name: the first bytes are read on every port.
        NewFlowCase{"TCP 8443 without a name", tcp, 8443, {}, FlowVerdict::needMoreBytes(2048), {}},
        NewFlowCase{"TCP 22 without a name", tcp, 22, {}, FlowVerdict::needMoreBytes(2048), {}},
        NewFlowCase{"TCP without a port", tcp, {}, {}, FlowVerdict::needMoreBytes(2048), {}},
        NewFlowCase{"UDP to another port without a name", udp, 5000, {}, FlowVerdict::allow(), {}},
        NewFlowCase{"another protocol", FlowProtocol::other, {}, {}, FlowVerdict::allow(), {}}));

// Nothing is dropped, but a TCP flow without a name is still read for one,
// and read as while anything is blocked (a hello or a request reads on to
// what may follow it): a later block reaches the connections open by then
// only by what was read of them.
TEST_F(FilterDataProviderTest, NothingBlockedLetsEveryFlowPass) {
    const auto hello = test::realisticClientHello("blocked.example");
    const auto request = test::bytesOfText("GET / HTTP/1.1\r\nHost: blocked.example\r\n\r\n");
    push(BlockPlan{});  // a plan, but nothing in it
    auto ended = test::planBlocking({"blocked.example"});
    // This plan still holds a block, but one that ended just before the reading in use, so it must
    // act like the plan with nothing in it.
    ended.blocks[0].end = mondayMorning.adding(-1);
    for (const auto& plan : {BlockPlan{}, ended}) {
        push(plan);
        for (auto flow : {FakeFlow(udp, 443), FakeFlow(tcp, 443, "cloudflare-dns.com"), FakeFlow(tcp, 443),
                          FakeFlow(tcp, 443, "blocked.example")}) {
            // Of the four flows only the third, TCP without a name, is read. The UDP 443 flow, the
            // resolver and the blocked host all pass at once, though each would be dropped while
            // something is blocked.
            auto expected = flow.protocol() == FlowProtocol::tcp && !flow.remoteHostname()
                                ? FlowVerdict::needMoreBytes(2048)
                                : FlowVerdict::allow();
            EXPECT_EQ(provider.handleNewFlow(flow, now), expected);
            // The hello is complete, so the verdict passes exactly its length and keeps reading
            // after it. That it names the host of the ended block changes nothing here.
            EXPECT_EQ(provider.handleOutboundData(flow, 0, hello, now), FlowVerdict::readOn(hello.size()));
            EXPECT_EQ(provider.handleOutboundData(flow, 0, request, now), FlowVerdict::readOn(request.size()));
            EXPECT_EQ(provider.handleNamedFlow(flow, "blocked.example", now), FlowVerdict::allow());
            EXPECT_FALSE(provider.blocksName("blocked.example", now));
            // Nor is a flow that cannot be read dropped.
            EXPECT_EQ(provider.handleOutboundData(flow, 0, test::Bytes{22, 3, 1, 0x40, 1}, now), FlowVerdict::allow());
        }
        // Only 2048 of the 3000 bytes are handed over. The answer asks for 3000, the full length
        // counted from the start of the flow, not for the 952 that are still lacking.
        auto longHello = test::realisticClientHello("blocked.example", 3000);
        EXPECT_EQ(provider.handleOutboundData(FakeFlow(tcp, 443), 0, std::span(longHello).first(2048), now),
                  FlowVerdict::needMoreBytes(3000));
    }
    // Checked once after both plans, so a report from any call above would fail the test.
    EXPECT_TRUE(events.takeReports().empty());
}

// Here the cache has never been given a plan, unlike above, where it holds an empty one. Both must
// give the same verdicts.
TEST_F(FilterDataProviderTest, WithoutAnyPlanEveryFlowPasses) {
    EXPECT_EQ(provider.handleNewFlow(FakeFlow(udp, 443), now), FlowVerdict::allow());
    EXPECT_EQ(provider.handleNewFlow(FakeFlow(tcp, 443), now), FlowVerdict::needMoreBytes(2048));
    const auto hello = test::realisticClientHello("blocked.example");
    EXPECT_EQ(provider.handleOutboundData(FakeFlow(tcp, 443), 0, hello, now), FlowVerdict::readOn(hello.size()));
}

struct NamedCase {
    const char* name;
    bool dropped;
    std::optional<Kind> report;
};

// A connection let through earlier is judged again by the name it was let
// through with; only the drop of a blocked name is reported.
TEST_F(FilterDataProviderTest, AConnectionLetThroughEarlierIsJudgedByItsName) {
    blockSomething();
    for (const auto& c : {NamedCase{"www.blocked.example", true, Kind::blockedHost},
                          NamedCase{"mozilla.cloudflare-dns.com", true, Kind::secureDNSServer},
                          NamedCase{"allowed.example", false, std::nullopt}}) {
        FakeFlow flow(tcp, 443);
        flow.source = "/usr/bin/curl";
        // Asking blocksName must leave no trace. The reports are checked before handleNamedFlow
        // runs, so that a report made by the question could not pass for one made by the drop.
        EXPECT_EQ(provider.blocksName(c.name, now), c.dropped) << c.name;
        EXPECT_TRUE(events.takeReports().empty()) << c.name;
        EXPECT_EQ(provider.handleNamedFlow(flow, c.name, now), c.dropped ? FlowVerdict::drop() : FlowVerdict::allow())
            << c.name;
        auto reports = events.takeReports();
        ASSERT_EQ(reports.size(), c.report ? 1u : 0u) << c.name;
        if (c.report) {
            EXPECT_EQ(reports[0].kind, *c.report) << c.name;
            EXPECT_EQ(reports[0].host, c.name) << c.name;
        }
    }
}

// The offset is where the bytes stand in the flow. An empty reportedHost demands that nothing is
// reported, which covers both flows that pass and flows dropped because no name could be read from
// them.
struct OutboundCase {
    const char* what;
    std::uint16_t port;
    std::uint64_t offset;
    test::Bytes bytes;
    FlowVerdict expected;
    std::optional<std::string> reportedHost;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OutboundCase& c, std::ostream* os) { *os << c.what; }

class OutboundWhileBlocking : public FilterDataProviderTest, public testing::WithParamInterface<OutboundCase> {};

TEST_P(OutboundWhileBlocking, DecidesAsExpected) {
    const auto& c = GetParam();
    blockSomething();
    // The flow has no hostname of its own, so a reported host can only have come from the bytes.
    FakeFlow flow(tcp, c.port);
    EXPECT_EQ(provider.handleOutboundData(flow, c.offset, c.bytes, now), c.expected) << c.what;
    auto reports = events.takeReports();
    if (!c.reportedHost) {
        EXPECT_TRUE(reports.empty()) << c.what;
    } else {
        ASSERT_EQ(reports.size(), 1u) << c.what;
        // The host is compared as the client wrote it, so "Shop.Blocked.Example" keeps its
        // capitals, while the port in "Host: blocked.example:80" is not part of it.
        EXPECT_EQ(reports[0].host, *c.reportedHost);
    }
}

// The count must not exceed the size of the input, or the end iterator would lie outside it.
test::Bytes firstBytes(const test::Bytes& bytes, std::size_t n) { return test::Bytes(bytes.begin(), bytes.begin() + n); }

// Joins the parts in order into one buffer, as when several TLS records arrive in a single read.
test::Bytes concat(std::vector<test::Bytes> parts) {
    test::Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// While something is blocked, bytes that start like TLS or HTTP but yield no name are dropped
// without a report; the record of 0x4001 bytes is one above the 16384 that TLS allows. Bytes of
// another protocol pass, as does data not from the start. Complete HTTP headers are passed by
// their length: 16 bytes of request line, 23 of Host line and 2 of blank line make 41. Without the
// blank line the end is unknown, so 39 bytes ask for just one more, unless the Host seen so far is
// already blocked.
INSTANTIATE_TEST_SUITE_P(
    Table, OutboundWhileBlocking,
    testing::Values(
        OutboundCase{"hello naming a blocked host", 443, 0, test::realisticClientHello("Shop.Blocked.Example"),
                     FlowVerdict::drop(), "Shop.Blocked.Example"},
        // A second hello may follow a HelloRetryRequest: the flow is read on
        // after the first.
        OutboundCase{"hello naming an allowed host", 443, 0, test::realisticClientHello("allowed.example", 600),
                     FlowVerdict::readOn(600), {}},
        // Starts like TLS, cannot be read: never let through while blocking.
        OutboundCase{"an oversized record", 443, 0, {22, 3, 1, 0x40, 1}, FlowVerdict::drop(), {}},
        OutboundCase{"a malformed hello", 443, 0, [] {
                         auto hello = test::realisticClientHello("blocked.example", 600);
                         // Before this byte come 5 of record header, 4 of handshake header, 2 of
                         // version and 32 of random, which makes index 43 the session id's length.
                         // TLS allows at most 32 there.
                         hello[43] = 0xff;  // the session id's length runs past the hello
                         return hello;
                     }(),
                     FlowVerdict::drop(), {}},
        OutboundCase{"a hello whose name is beyond the read limit", 443, 0, [] {
                         // The two filler extensions put 66000 bytes of data in front of the
                         // server name, so a reader with a bound gives up before it gets there.
                         test::ClientHelloShape shape;
                         shape.extensions = {test::extension(21, test::Bytes(65000, 0)),
                                             test::extension(21, test::Bytes(1000, 0)),
                                             test::serverNameExtension("blocked.example")};
                         auto hello = test::clientHello(shape);
                         test::Bytes records;
                         // Cuts the one long record into records of legal size. Copying starts at
                         // 5 to leave out the old record header, since each piece gets a header of
                         // its own.
                         for (std::size_t at = 5; at < hello.size(); at += 16384) {
                             // The last piece is usually shorter than 16384, and its header must
                             // give its real length.
                             std::size_t n = std::min<std::size_t>(16384, hello.size() - at);
                             // The length is written high byte first: a full piece of 16384 bytes
                             // gives 0x40 and 0x00.
                             records.insert(records.end(), {22, 3, 1, static_cast<std::uint8_t>(n >> 8),
                                                            static_cast<std::uint8_t>(n)});
                             records.insert(records.end(), hello.begin() + static_cast<std::ptrdiff_t>(at),
                                            hello.begin() + static_cast<std::ptrdiff_t>(at + n));
                         }
                         return records;
                     }(),
                     FlowVerdict::drop(), {}},
        OutboundCase{"hello naming a resolver", 443, 0, test::realisticClientHello("dns.nextdns.io"),
                     FlowVerdict::drop(), "dns.nextdns.io"},
        OutboundCase{"hello longer than the first peek", 443, 0,
                     firstBytes(test::realisticClientHello("blocked.example", 2100), 2048),
                     FlowVerdict::needMoreBytes(2100), {}},
        OutboundCase{"the rest of that hello", 443, 0, test::realisticClientHello("blocked.example", 2100),
                     FlowVerdict::drop(), "blocked.example"},
        OutboundCase{"hello on another port", 8443, 0, test::realisticClientHello("blocked.example"),
                     FlowVerdict::drop(), "blocked.example"},
        OutboundCase{"data not from the start", 443, 1, test::realisticClientHello("blocked.example"),
                     FlowVerdict::allow(), {}},
        OutboundCase{"not TLS", 443, 0, test::bytesOf("SSH-2.0-OpenSSH_9.2\r\n"), FlowVerdict::allow(), {}},
        OutboundCase{"HTTP request for a blocked host", 80, 0,
                     test::bytesOf("GET / HTTP/1.1\r\nHost: blocked.example:80\r\n\r\n"), FlowVerdict::drop(),
                     "blocked.example"},
        // The next request on the connection is judged too.
        OutboundCase{"HTTP request for an allowed host", 80, 0,
                     test::bytesOf("GET / HTTP/1.1\r\nHost: allowed.example\r\n\r\n"), FlowVerdict::readOn(41), {}},
        OutboundCase{"HTTP headers not ended", 80, 0, test::bytesOf("GET / HTTP/1.1\r\nHost: allowed.example\r\n"),
                     FlowVerdict::needMoreBytes(39 + 1), {}},
        OutboundCase{"HTTP headers not ended after a blocked Host", 80, 0,
                     test::bytesOf("GET / HTTP/1.1\r\nHost: blocked.example\r\n"), FlowVerdict::drop(),
                     "blocked.example"},
        OutboundCase{"an allowed Host and a blocked request target", 80, 0,
                     test::bytesOf("GET http://blocked.example/ HTTP/1.1\r\nHost: allowed.example\r\n\r\n"),
                     FlowVerdict::drop(), "blocked.example"},
        OutboundCase{"HTTP with bare line feeds", 80, 0, test::bytesOf("GET / HTTP/1.1\nHost: blocked.example\n\n"),
                     FlowVerdict::drop(), "blocked.example"},
        OutboundCase{"another text protocol", 25, 0, test::bytesOf("EHLO blocked.example\r\n"), FlowVerdict::allow(), {}},
        OutboundCase{"HTTP with an empty Host", 80, 0, test::bytesOf("GET / HTTP/1.1\r\nHost:\r\n\r\n"),
                     FlowVerdict::drop(), {}},
        OutboundCase{"HTTP headers past the bound without a Host", 80, 0, [] {
                         // Starts with 16 bytes and grows by 72 with each filler line, so the loop
                         // ends after 228 lines at 16432 bytes, just past 16384. No Host and no
                         // blank line ever come, so waiting for more would go on without end.
                         std::string request = "GET / HTTP/1.1\r\n";
                         while (request.size() < 16384) request += "X-Filler: " + std::string(60, 'y') + "\r\n";
                         return test::bytesOf(request);
                     }(),
                     FlowVerdict::drop(), {}},
        // The first byte chooses the reader, whatever the port.
        OutboundCase{"HTTP on port 443", 443, 0, test::bytesOf("GET / HTTP/1.1\r\nHost: blocked.example\r\n\r\n"),
                     FlowVerdict::drop(), "blocked.example"},
        OutboundCase{"HTTP on port 8080", 8080, 0,
                     test::bytesOf("POST /x HTTP/1.1\r\nHost: blocked.example\r\n\r\n"), FlowVerdict::drop(),
                     "blocked.example"},
        OutboundCase{"TLS on port 80", 80, 0, test::realisticClientHello("blocked.example"), FlowVerdict::drop(),
                     "blocked.example"}));

TEST_F(FilterDataProviderTest, WhatFollowsAnAllowedHelloIsJudgedToo) {
    blockSomething();
    FakeFlow flow(tcp, 443);
    // A whole record of 6 bytes: type 20, two bytes of version, a length of 1 and one byte of
    // content. It may stand between two hellos, so the provider has to step over it to find the
    // second.
    test::Bytes changeCipherSpec = {20, 3, 3, 0, 1, 1};
    EXPECT_EQ(provider.handleFollowingData(
                  flow, concat({changeCipherSpec, test::realisticClientHello("blocked.example", 600)}), now),
              FlowVerdict::drop());
    auto reports = events.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].host, "blocked.example");
    // A record of type 23 carries application data. Once it shows up no further hello is expected
    // in the clear, so the flow is let go.
    EXPECT_EQ(provider.handleFollowingData(flow, concat({changeCipherSpec, {23, 3, 3, 0, 1, 0}}), now),
              FlowVerdict::allow());
    // The 6 bytes alone decide nothing. The provider asks for 11, which adds the 5 bytes of the
    // next record's header.
    EXPECT_EQ(provider.handleFollowingData(flow, changeCipherSpec, now), FlowVerdict::needMoreBytes(11));
    // On a connection kept open a later HTTP request can name another host, so following data is
    // read as HTTP too.
    EXPECT_EQ(provider.handleFollowingData(flow, test::bytesOf("GET / HTTP/1.1\r\nHost: blocked.example\r\n\r\n"), now),
              FlowVerdict::drop());
}

TEST_F(FilterDataProviderTest, ReportsWithoutSourceWhenNoneIsKnown) {
    blockSomething();
    // A source that is missing and one that is an empty string must both end up as no source in
    // the report. The drop itself does not depend on knowing the source.
    for (auto source : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        FakeFlow flow(tcp, 443, "blocked.example");
        flow.source = source;
        EXPECT_EQ(provider.handleNewFlow(flow, now), FlowVerdict::drop());
        auto reports = events.takeReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].sourceID, std::nullopt);
    }
}

TEST_F(FilterDataProviderTest, FollowsTheClockIntoAndOutOfABlock) {
    auto plan = test::planBlocking({"blocked.example"});
    plan.blocks[0].end = mondayMorning.adding(10);
    push(plan);
    FakeFlow flow(tcp, 443, "blocked.example");
    // Wall clock and monotonic clock move on together by 9, which is still inside a block that
    // ends at 10.
    EXPECT_EQ(provider.handleNewFlow(flow, test::clockAt(mondayMorning.adding(9), 9)), FlowVerdict::drop());
    // The first flow after the end finds the set out of date; it goes on
    // with the set in force while the cache builds the new one.
    const auto atEnd = test::clockAt(mondayMorning.adding(10), 10);
    EXPECT_EQ(provider.handleNewFlow(flow, atEnd), FlowVerdict::drop());
    // The rebuild runs apart from the call that set it off. Without this wait the next check could
    // still meet the old set and fail at random.
    cache.waitForRebuild();
    // The reading is the same as before the wait, so only the rebuilt set explains the new
    // verdict. It also shows that the moment of the end no longer belongs to the block.
    EXPECT_EQ(provider.handleNewFlow(flow, atEnd), FlowVerdict::allow());
}

TEST_F(FilterDataProviderTest, StartAndStopSetTheProviderState) {
    // The callable does the real starting and returns an error or nothing. Its error is logged and
    // handed back to the caller, and the events must not hear that the filter runs.
    EXPECT_EQ(provider.startFilter([] { return std::optional<std::string>("iptables-restore failed"); }),
              std::optional<std::string>("iptables-restore failed"));
    EXPECT_EQ(events.runningCalls, 0);
    EXPECT_EQ(logs.count(LogLevel::error, "The filter cannot start: iptables-restore failed"), 1);

    // The same provider can be started again after a failed start, and only now is the running
    // event sent.
    EXPECT_EQ(provider.startFilter([] { return std::optional<std::string>(); }), std::nullopt);
    EXPECT_EQ(events.runningCalls, 1);
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter runs."), 1);

    provider.stopFilter(15);
    EXPECT_EQ(events.stoppedCalls, 1);
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter stops. Reason 15."), 1);
}

TEST(SecureDNSServers, HoldsSixteenResolvers) {
    // Pins the size of the built-in list, so adding or removing a resolver has to change this
    // number as well.
    EXPECT_EQ(FilterDataProvider::secureDNSServers().domains().size(), 16u);
    // Subdomains match their entry here as in a plan. The last check guards against matching too
    // widely: "google.com" is not a resolver, though "dns.google" is.
    EXPECT_TRUE(FilterDataProvider::secureDNSServers().matchingDomain("chrome.cloudflare-dns.com"));
    EXPECT_FALSE(FilterDataProvider::secureDNSServers().matchingDomain("google.com"));
}

TEST_F(FilterDataProviderTest, DecidesFromManyThreadsWhilePlansChange) {
    // A plan must be in force before the threads start, or their first flows to the blocked host
    // would rightly pass and be counted as wrong.
    blockSomething();
    std::atomic<bool> stop{false};
    // The threads only count wrong answers; the one check comes after they are joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Each thread has flows of its own, so the provider, the cache and the events are all
            // that the threads share.
            FakeFlow blocked(tcp, 443, "blocked.example");
            FakeFlow allowed(tcp, 443, "allowed.example");
            while (!stop) {
                // Every pushed plan blocks the same host, so answers must
                // not change while the plan is swapped under them.
                if (provider.handleNewFlow(blocked, now) != FlowVerdict::drop()) ++wrong;
                if (provider.handleNewFlow(allowed, now) != FlowVerdict::allow()) ++wrong;
            }
        });
    }
    // The extra host differs in each plan, so every push brings a set unlike the last. A push that
    // fails returns only from the helper, so the threads below are still stopped and joined.
    for (int i = 0; i < 50; ++i) push(test::planBlocking({"blocked.example", "other" + std::to_string(i) + ".example"}));
    // Has to come before the joins, since the threads loop until they see it.
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kestrand
