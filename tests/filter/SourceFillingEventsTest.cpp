#include "filter/linux/SourceFillingEvents.h"

#include <gtest/gtest.h>

#include "tests/filter/FakeFilterEvents.h"

namespace kestrand {
namespace {

DropReport blockedHost(std::optional<std::string> source = std::nullopt) {
    return DropReport{DropReport::Kind::blockedHost, "www.blocked.test", "blocked.test", std::move(source), {}};
}

TEST(SourceFillingEvents, AReportWithoutSourceWaitsForTheFlowsLookup) {
    test::FakeFilterEvents inner;
    SourceFillingEvents events(inner);
    auto lookup = std::make_shared<SourceLookup>();
    {
        SourceFillingEvents::Scope scope(lookup);
        events.report(blockedHost());
    }
    EXPECT_TRUE(inner.takeReports().empty());
    lookup->finish("/usr/bin/curl");
    auto reports = inner.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].sourceID, "/usr/bin/curl");
    EXPECT_EQ(reports[0].host, "www.blocked.test");
}

TEST(SourceFillingEvents, ALookupThatFindsNothingStillLetsTheReportGo) {
    test::FakeFilterEvents inner;
    SourceFillingEvents events(inner);
    auto lookup = std::make_shared<SourceLookup>();
    {
        SourceFillingEvents::Scope scope(lookup);
        events.report(blockedHost());
    }
    lookup->finish(std::nullopt);
    auto reports = inner.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].sourceID, std::nullopt);
}

TEST(SourceFillingEvents, OtherReportsPassAtOnce) {
    test::FakeFilterEvents inner;
    SourceFillingEvents events(inner);
    auto lookup = std::make_shared<SourceLookup>();
    SourceFillingEvents::Scope scope(lookup);
    events.report(blockedHost("/usr/bin/known"));
    events.report(DropReport{DropReport::Kind::secureDNSServer, "dns.google", "dns.google", std::nullopt, {}});
    EXPECT_EQ(inner.takeReports().size(), 2u);
    {
        SourceFillingEvents::Scope none(nullptr);  // no flow named
        events.report(blockedHost());
    }
    EXPECT_EQ(inner.takeReports().size(), 1u);
    events.setRunning();
    events.setStopped();
    EXPECT_EQ(inner.runningCalls, 1);
    EXPECT_EQ(inner.stoppedCalls, 1);
}

TEST(SourceFillingEvents, ScopesNestAndEndWithTheirThread) {
    test::FakeFilterEvents inner;
    SourceFillingEvents events(inner);
    auto outer = std::make_shared<SourceLookup>();
    {
        SourceFillingEvents::Scope first(outer);
        { SourceFillingEvents::Scope second(nullptr); }
        std::thread([&] { events.report(blockedHost()); }).join();  // another thread names no flow
        EXPECT_EQ(inner.takeReports().size(), 1u);
        events.report(blockedHost());  // the outer scope again
    }
    EXPECT_TRUE(inner.takeReports().empty());
    outer->finish("/usr/bin/x");
    EXPECT_EQ(inner.takeReports().size(), 1u);
}

}  // namespace
}  // namespace kestrand
