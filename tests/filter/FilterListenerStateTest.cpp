#include "filter/FilterListenerState.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

using Provider = FilterPushReply::Provider;

MonotonicTime at(double seconds) {
    return MonotonicTime{} + std::chrono::duration_cast<MonotonicTime::duration>(std::chrono::duration<double>(seconds));
}

DropReport planDrop(std::string host, std::optional<std::string> source, double time) {
    return DropReport{DropReport::Kind::blockedHost, std::move(host), "blocked.example", std::move(source), at(time)};
}

TEST(FilterListenerState, DeliversALimitedDropToEverySubscription) {
    FilterListenerState state(at(0));
    state.subscribe(1);
    state.subscribe(2);
    state.subscribe(1);

    auto first = state.handleDrop(planDrop("Www.Blocked.Example", "/usr/bin/firefox", 10));
    EXPECT_EQ(first.logLine, "Drops Www.Blocked.Example (blocked.example) from /usr/bin/firefox.");
    EXPECT_EQ(first.event, (FilterBlockEvent{"Www.Blocked.Example", "/usr/bin/firefox"}));
    EXPECT_EQ(first.recipients, (std::vector<FilterListenerState::SubscriberID>{1, 2, 1}));

    auto again = state.handleDrop(planDrop("Www.Blocked.Example", "/usr/bin/firefox", 10.5));
    EXPECT_EQ(again.logLine, std::nullopt) << "the log line shares the limit";
    EXPECT_EQ(again.event, std::nullopt);
    EXPECT_TRUE(again.recipients.empty());

    auto otherApp = state.handleDrop(planDrop("Www.Blocked.Example", "/usr/bin/chromium", 10.5));
    EXPECT_TRUE(otherApp.event.has_value());

    auto later = state.handleDrop(planDrop("Www.Blocked.Example", "/usr/bin/firefox", 11));
    EXPECT_TRUE(later.event.has_value());
}

TEST(FilterListenerState, DropWithoutSourceSharesTheEmptySourceKey) {
    FilterListenerState state(at(0));
    state.subscribe(4);
    auto first = state.handleDrop(planDrop("x.example", std::nullopt, 1));
    EXPECT_EQ(first.logLine, "Drops x.example (blocked.example) from ?.");
    EXPECT_EQ(first.event, (FilterBlockEvent{"x.example", std::nullopt}));
    EXPECT_FALSE(state.handleDrop(planDrop("x.example", "", 1.2)).logLine.has_value());
}

TEST(FilterListenerState, WithoutSubscribersOnlyLogs) {
    FilterListenerState state(at(0));
    auto delivery = state.handleDrop(planDrop("x.example", "/bin/app", 1));
    EXPECT_TRUE(delivery.logLine.has_value());
    EXPECT_EQ(delivery.event, std::nullopt);
}

TEST(FilterListenerState, ResolverDropsAreLoggedOnceASecondAndNeverSent) {
    FilterListenerState state(at(0));
    state.subscribe(1);
    DropReport drop{DropReport::Kind::secureDNSServer, "dns.google", "dns.google", std::nullopt, at(5)};
    auto first = state.handleDrop(drop);
    EXPECT_EQ(first.logLine, "Drops the secure DNS server dns.google.");
    EXPECT_EQ(first.event, std::nullopt);
    EXPECT_TRUE(first.recipients.empty());
    drop.at = at(5.5);
    EXPECT_EQ(state.handleDrop(drop).logLine, std::nullopt);
    // A plan drop of the same host is limited apart.
    EXPECT_TRUE(state.handleDrop(planDrop("dns.google", std::nullopt, 5.5)).event.has_value());
}

TEST(FilterListenerState, RemovingASubscriberRemovesEverySubscription) {
    FilterListenerState state(at(0));
    for (auto id : {1, 2, 1, 3}) state.subscribe(id);
    state.removeSubscriber(1);
    EXPECT_EQ(state.observers(), (std::vector<FilterListenerState::SubscriberID>{2, 3}));
    state.removeSubscriber(9);
    EXPECT_EQ(state.observers().size(), 2u);
}

TEST(FilterListenerState, PushReplyCarriesProviderRevisionAndAge) {
    FilterListenerState state(at(100));
    auto reply = state.pushReply(std::nullopt, std::nullopt, at(100.5));
    EXPECT_EQ(reply, (FilterPushReply{std::nullopt, std::nullopt, Provider::notStarted, 0.5}));
    state.setProvider(Provider::running);
    EXPECT_EQ(state.pushReply("bad", 7, at(160)), (FilterPushReply{7, "bad", Provider::running, 60.0}));
    state.setProvider(Provider::stopped);
    EXPECT_EQ(state.pushReply(std::nullopt, 8, at(160)).provider, Provider::stopped);
}

}  // namespace
}  // namespace kestrand
