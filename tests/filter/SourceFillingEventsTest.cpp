/*
 * Checks when a drop report waits for the source lookup of the flow being judged. A scope names
 * that flow for the current thread; a report sent through the wrapper is then either held until
 * the flow's lookup ends, and filled in from it, or handed straight to the recorder behind the
 * wrapper. The fake finder keeps its lookups open, so tests can look at the recorder before and
 * after finishing them. The last test covers the flow by itself.
 */
#include "filter/linux/SourceFillingEvents.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/filter/FakeFilterEvents.h"
#include "tests/filter/FakeSourceFinder.h"
#include "tests/filter/PacketSupport.h"

namespace kestrand {
namespace {

DropReport blockedHost(std::optional<std::string> source = std::nullopt) {
    return DropReport{DropReport::Kind::blockedHost, "www.blocked.test", "blocked.test", std::move(source), {}, std::nullopt};
}

class SourceFillingEventsTest : public testing::Test {
protected:
    // Left open until finishAll, a lookup gives the tests a moment in which a held report can be
    // told from one that passed.
    SourceFillingEventsTest() { finder.finishesAtOnce = false; }

    test::FakeFilterEvents inner;
    SourceFillingEvents events{inner};
    test::FakeSourceFinder finder;
    // Takes the finder's address, so the finder is declared above it and outlives it.
    QueuedFlow flow{test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443), &finder};
};

TEST_F(SourceFillingEventsTest, AReportWithoutSourceWaitsForTheFlowsLookup) {
    {
        SourceFillingEvents::Scope scope(&flow);
        // Starts the lookup and returns with nothing yet; the report below waits for this same
        // lookup, so the finder is asked once, not twice.
        EXPECT_EQ(flow.sourceIdentifier(), std::nullopt);  // as the verdict logic asks before it reports
        events.report(blockedHost());
    }
    EXPECT_EQ(finder.asked.size(), 1u);
    EXPECT_TRUE(inner.takeReports().empty());
    finder.finishAll();
    auto reports = inner.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].sourceID, "/usr/bin/curl");
    EXPECT_EQ(reports[0].user, 1000u) << "the account decides who hears of the drop";
    EXPECT_EQ(reports[0].host, "www.blocked.test");
}

TEST_F(SourceFillingEventsTest, ALookupThatFindsNothingStillLetsTheReportGo) {
    // An empty answer leaves both program and account unset, and the end of the lookup alone
    // releases the report.
    finder.answer = {};
    {
        SourceFillingEvents::Scope scope(&flow);
        flow.sourceIdentifier();
        events.report(blockedHost());
    }
    finder.finishAll();
    auto reports = inner.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].sourceID, std::nullopt);
    EXPECT_EQ(reports[0].user, std::nullopt);
}

TEST_F(SourceFillingEventsTest, AKnownProgramStillWaitsForTheAccount) {
    {
        SourceFillingEvents::Scope scope(&flow);
        flow.sourceIdentifier();
        // Has its program but no account, so it is held all the same.
        events.report(blockedHost("/usr/bin/known"));
    }
    EXPECT_TRUE(inner.takeReports().empty());
    finder.finishAll();
    auto reports = inner.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].sourceID, "/usr/bin/known") << "what the verdict logic knew stays";
    EXPECT_EQ(reports[0].user, 1000u);
}

TEST_F(SourceFillingEventsTest, OtherReportsPassAtOnce) {
    SourceFillingEvents::Scope scope(&flow);
    events.report(blockedHost());  // the flow's source was never asked for: no lookup to wait for
    flow.sourceIdentifier();
    auto known = blockedHost("/usr/bin/known");
    known.user = 1000;
    // With program and account both set there is nothing to fill in, so it passes although the
    // lookup is still open.
    events.report(known);
    // Passes without a program while the lookup is open, unlike a blocked host in the same state.
    events.report(DropReport{DropReport::Kind::secureDNSServer, "dns.google", "dns.google", std::nullopt, {}, std::nullopt});
    EXPECT_EQ(inner.takeReports().size(), 3u);
    {
        // Hides the outer flow, so a report that would have waited passes.
        SourceFillingEvents::Scope none(nullptr);
        events.report(blockedHost());
    }
    EXPECT_EQ(inner.takeReports().size(), 1u);
    events.setRunning();
    events.setStopped();
    EXPECT_EQ(inner.runningCalls, 1);
    EXPECT_EQ(inner.stoppedCalls, 1);
}

TEST_F(SourceFillingEventsTest, ScopesNestAndBelongToTheirThread) {
    flow.sourceIdentifier();
    {
        SourceFillingEvents::Scope first(&flow);
        { SourceFillingEvents::Scope second(nullptr); }
        // Joined at once, so its report has reached the recorder before the count below.
        std::thread([&] { events.report(blockedHost()); }).join();  // another thread names no flow
        EXPECT_EQ(inner.takeReports().size(), 1u);
        events.report(blockedHost());  // the outer scope again
    }
    EXPECT_TRUE(inner.takeReports().empty());
    finder.finishAll();
    EXPECT_EQ(inner.takeReports().size(), 1u);
}

TEST(QueuedFlow, DescribesTheRemoteEndAndLooksUpItsSourceOnce) {
    test::FakeSourceFinder finder;
    QueuedFlow flow(test::flowKey(IpFamily::v6, IpPacket::udp, 5000, 443), &finder);
    EXPECT_EQ(flow.protocol(), FlowProtocol::udp);
    EXPECT_EQ(flow.remotePort(), 443);
    EXPECT_EQ(flow.remoteAddress(), "2001:db8::7");
    EXPECT_EQ(flow.remoteHostname(), std::nullopt);
    EXPECT_EQ(flow.sourceLookup(), nullptr);
    EXPECT_EQ(flow.sourceIdentifier(), "/usr/bin/curl");
    EXPECT_EQ(flow.sourceIdentifier(), "/usr/bin/curl");
    EXPECT_EQ(finder.asked.size(), 1u);
    // Ports of 0 come out as no remote port rather than as port 0.
    QueuedFlow other(test::flowKey(IpFamily::v4, 1, 0, 0), nullptr);  // ICMP, no finder
    EXPECT_EQ(other.protocol(), FlowProtocol::other);
    EXPECT_EQ(other.remotePort(), std::nullopt);
    EXPECT_EQ(other.sourceIdentifier(), std::nullopt);
}

}  // namespace
}  // namespace kestrand
