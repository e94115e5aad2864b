#include "filter/DropReportLimiter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "filter/FilterDataProvider.h"
#include "filter/FilterListenerState.h"
#include "filter/RuleCache.h"
#include "tests/filter/FakeFilterEvents.h"
#include "tests/filter/FakeFlow.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/TempDirectory.h"

namespace kestrand {
namespace {

MonotonicTime at(double seconds) {
    return MonotonicTime{} + std::chrono::duration_cast<MonotonicTime::duration>(std::chrono::duration<double>(seconds));
}

TEST(DropReportLimiter, OnceASecondPerKey) {
    DropReportLimiter limiter;
    struct Step {
        const char* key;
        double time;
        bool admitted;
    };
    // The stored time is not refreshed by a suppressed drop.
    for (auto step : {Step{"a|x", 100.0, true}, Step{"a|x", 100.5, false}, Step{"b|x", 100.5, true},
                      Step{"a|y", 100.6, true}, Step{"a|x", 100.999, false}, Step{"a|x", 101.0, true},
                      Step{"a|x", 101.9, false}, Step{"a|x", 102.0, true}})
        EXPECT_EQ(limiter.admit(step.key, at(step.time)), step.admitted) << step.key << " at " << step.time;
}

TEST(DropReportLimiter, WallClockSetBackDoesNotSilenceReports) {
    // From the flow's clock reading to the report: the wall clock decides
    // what is blocked, the monotonic clock alone decides how often a drop
    // is reported. A wall clock set back (or forward) by an hour changes
    // neither a report a second later nor the silence half a second later.
    test::TempDirectory directory;
    RuleCache cache{directory.path()};
    const Date start = test::mondayMorning.adding(-7200);
    ASSERT_FALSE(cache.update(FilterPlanPush{1, test::planBlocking({"blocked.example"}, start)},
                              test::clockAt(test::mondayMorning)));
    test::FakeFilterEvents events;
    FilterDataProvider provider{cache, events};
    FilterListenerState state(test::clockAt(test::mondayMorning).monotonic);
    test::FakeFlow flow(FlowProtocol::tcp, 443, "blocked.example");
    flow.source = "/usr/bin/firefox";
    const auto reportedAt = [&](Date wall, double monotonic) {
        EXPECT_EQ(provider.handleNewFlow(flow, test::clockAt(wall, monotonic)), FlowVerdict::drop());
        const auto reports = events.takeReports();
        EXPECT_EQ(reports.size(), 1u);
        return !reports.empty() && state.handleDrop(reports[0]).logLine.has_value();
    };
    EXPECT_TRUE(reportedAt(test::mondayMorning, 50));
    EXPECT_TRUE(reportedAt(test::mondayMorning.adding(-3600), 51));   // set back an hour, a second later
    EXPECT_FALSE(reportedAt(test::mondayMorning.adding(3600), 51.5)); // set forward, half a second later
    EXPECT_TRUE(reportedAt(test::mondayMorning.adding(-3000), 52));
}

TEST(DropReportLimiter, ThinsToTheLastSecondPastFiveHundredKeys) {
    DropReportLimiter limiter;
    for (int i = 0; i < 499; ++i) ASSERT_TRUE(limiter.admit("old" + std::to_string(i), at(10)));
    ASSERT_TRUE(limiter.admit("recent", at(20.5)));
    EXPECT_EQ(limiter.size(), 500u) << "not thinned at 500";
    ASSERT_TRUE(limiter.admit("new", at(21)));
    EXPECT_EQ(limiter.size(), 2u) << "thinned at 501 to the keys of the last second, its own included";
    EXPECT_FALSE(limiter.admit("recent", at(21.2)));
    EXPECT_FALSE(limiter.admit("new", at(21.2)));
    EXPECT_TRUE(limiter.admit("old0", at(21.2)));
}

TEST(DropReportLimiter, FloodOfRecentKeysStaysBoundedOnceTheyAge) {
    DropReportLimiter limiter;
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(limiter.admit("flood" + std::to_string(i), at(30)));
    EXPECT_EQ(limiter.size(), 5000u) << "all recent: nothing to thin";
    // A second later the flood is old; the map is thinned by the time it
    // has doubled again at the latest.
    for (int i = 0; i < 10001; ++i) ASSERT_TRUE(limiter.admit("later" + std::to_string(i), at(31 + i * 1e-6)));
    EXPECT_LT(limiter.size(), 10002u);
    EXPECT_TRUE(limiter.admit("flood0", at(31.5)));
}

TEST(DropReportLimiter, EachAccountHasAShareOfReportsBesideTheOnceASecondPerKey) {
    // A share of two a window of 10 s: enough to see it end and come back.
    DropReportLimiter limiter(ipc::PeerLineLimits{2, std::chrono::seconds(10)});
    struct Row {
        std::optional<uid_t> account;
        const char* key;
        double time;
        bool reported;
        bool shared;
        std::size_t leftOut;
    };
    const Row rows[] = {
        {1000, "a", 0.0, true, true, 0},
        {1000, "b", 0.1, true, true, 0},
        {1000, "c", 0.2, true, false, 0},  // a new key past the share: counted
        {1000, "c", 0.5, false, false, 0}, // within its second: not even counted
        {1000, "d", 0.6, true, false, 0},
        {0, "x", 0.7, true, true, 0},      // root's share is its own
        {0, "y", 0.7, true, true, 0},
        {std::nullopt, "x", 0.8, true, true, 0},  // so is that of drops of no known account
        {65534, "a", 0.9, true, true, 0},  // the same key of another account
        {1000, "a", 1.5, true, false, 0},  // its second is over, the share is not
        {1000, "e", 10.0, true, true, 3},  // a new window, with the count of the last
        {1000, "f", 10.1, true, true, 0},
        {1000, "g", 10.2, true, false, 0},
        {0, "z", 10.3, true, false, 0},   // root's window, from 0.7, is not over
        {0, "z2", 10.7, true, true, 1},
    };
    for (const auto& row : rows) {
        const auto verdict = limiter.admit(row.account, row.key, at(row.time));
        const auto where = std::string(row.key) + " of " + (row.account ? std::to_string(*row.account) : "?") +
                           " at " + std::to_string(row.time);
        EXPECT_EQ(verdict.reported, row.reported) << where;
        EXPECT_EQ(verdict.shared, row.shared) << where;
        EXPECT_EQ(verdict.leftOut, row.leftOut) << where;
    }
}

}  // namespace
}  // namespace kestrand
