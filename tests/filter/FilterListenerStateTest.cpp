/*
 * Checks how FilterListenerState turns drop reports into log lines and events for subscribers. The
 * state is given every time as an argument, so the tests choose the moments and never wait. A test
 * subscribes ids under an account and passes drops to handleDrop, whose result holds an optional
 * log line, count line and event and the list of recipients. Earlier drops decide what later ones
 * yield, because repeats within a second and the lines of one account are limited. The last tests
 * cover removing subscribers and the reply to a plan push.
 */
#include "filter/FilterListenerState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrand {
namespace {

using Provider = FilterPushReply::Provider;

// Goes through a duration in double so that tests can write fractions such as 10.5; the cast then
// cuts to the clock's own tick.
MonotonicTime at(double seconds) {
    return MonotonicTime{} + std::chrono::duration_cast<MonotonicTime::duration>(std::chrono::duration<double>(seconds));
}

constexpr uid_t root = 0;
constexpr uid_t person = 1000;
constexpr uid_t nobody = 65534;

// The matching entry is "blocked.example" whatever host is passed, which is why a drop of
// "x.example" is logged with "(blocked.example)" after it.
DropReport planDrop(std::string host, std::optional<std::string> source, double time,
                    std::optional<uid_t> user = person) {
    return DropReport{DropReport::Kind::blockedHost, std::move(host), "blocked.example", std::move(source), at(time),
                      user};
}

TEST(FilterListenerState, DeliversALimitedDropToEverySubscriptionOfItsAccount) {
    FilterListenerState state(at(0));
    state.subscribe(1, root);
    state.subscribe(2, person);
    // The same id subscribes a second time. Both subscriptions count, so a drop lists it twice, in
    // the order of subscribing: 1, 2, 1.
    state.subscribe(1, root);

    auto first = state.handleDrop(planDrop("Www.Blocked.Example", "/usr/bin/firefox", 10));
    EXPECT_EQ(first.logLine, "Drops Www.Blocked.Example (blocked.example) from /usr/bin/firefox.");
    EXPECT_EQ(first.event, (FilterBlockEvent{"Www.Blocked.Example", "/usr/bin/firefox"}));
    EXPECT_EQ(first.recipients, (std::vector<FilterListenerState::SubscriberID>{1, 2, 1}));

    auto again = state.handleDrop(planDrop("Www.Blocked.Example", "/usr/bin/firefox", 10.5));
    EXPECT_EQ(again.logLine, std::nullopt) << "the log line shares the limit";
    EXPECT_EQ(again.event, std::nullopt);
    EXPECT_TRUE(again.recipients.empty());

    // The program is part of what is limited: another one reaching the same host half a second
    // later is still reported.
    auto otherApp = state.handleDrop(planDrop("Www.Blocked.Example", "/usr/bin/chromium", 10.5));
    EXPECT_TRUE(otherApp.event.has_value());

    // Exactly one second after the first drop the limit is over. The repeat at 10.5 did not extend
    // it.
    auto later = state.handleDrop(planDrop("Www.Blocked.Example", "/usr/bin/firefox", 11));
    EXPECT_TRUE(later.event.has_value());
}

// Who hears of a drop: root's subscribers always, another account's never.
struct AccountRow {
    const char* name;
    std::optional<uid_t> dropOf;
    std::vector<FilterListenerState::SubscriberID> recipients;
};

TEST(FilterListenerState, ADropReachesOnlyItsOwnAccountAndRoot) {
    const AccountRow rows[] = {
        {"the person's drop", person, {1, 2, 4}},
        {"nobody's drop", nobody, {1, 3}},
        {"root's drop", root, {1}},
        {"an account without subscribers", 1001, {1}},
        {"an unknown account", std::nullopt, {1}},
    };
    for (const auto& row : rows) {
        // A fresh state for each row keeps the limits and subscriptions of one row out of the
        // next.
        FilterListenerState state(at(0));
        state.subscribe(1, root);
        state.subscribe(2, person);
        state.subscribe(3, nobody);
        state.subscribe(4, person);
        auto delivery = state.handleDrop(planDrop("www.blocked.example", "/usr/bin/firefox", 1, row.dropOf));
        EXPECT_EQ(delivery.recipients, row.recipients) << row.name;
        // The event is there in every row because root's subscription always gives it at least one
        // recipient.
        EXPECT_EQ(delivery.event, (FilterBlockEvent{"www.blocked.example", "/usr/bin/firefox"})) << row.name;
    }
}

TEST(FilterListenerState, AnotherAccountsDropIsNeitherSentNorLimitedByIt) {
    FilterListenerState state(at(0));
    state.subscribe(7, nobody);
    auto persons = state.handleDrop(planDrop("www.blocked.example", "/usr/bin/firefox", 1, person));
    EXPECT_TRUE(persons.logLine.has_value()) << "the log still hears of it";
    // With no subscriber allowed to hear of the drop there is no event either, only the log line.
    EXPECT_EQ(persons.event, std::nullopt);
    EXPECT_TRUE(persons.recipients.empty());
    // The same host and program within the second, dropped for nobody:
    // the person's report must not have used up nobody's.
    auto nobodys = state.handleDrop(planDrop("www.blocked.example", "/usr/bin/firefox", 1.2, nobody));
    EXPECT_EQ(nobodys.recipients, (std::vector<FilterListenerState::SubscriberID>{7}));
}

TEST(FilterListenerState, DropWithoutSourceSharesTheEmptySourceKey) {
    FilterListenerState state(at(0));
    state.subscribe(4, person);
    auto first = state.handleDrop(planDrop("x.example", std::nullopt, 1));
    EXPECT_EQ(first.logLine, "Drops x.example (blocked.example) from ?.");
    EXPECT_EQ(first.event, (FilterBlockEvent{"x.example", std::nullopt}));
    // An empty source counts as the same key as a missing one, so this drop, 0.2 seconds after the
    // first, is held back as a repeat.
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
    state.subscribe(1, root);
    DropReport drop{DropReport::Kind::secureDNSServer, "dns.google", "dns.google", std::nullopt, at(5), std::nullopt};
    auto first = state.handleDrop(drop);
    EXPECT_EQ(first.logLine, "Drops the secure DNS server dns.google.");
    // Root is subscribed and would hear of any plan drop, so the missing event comes from the kind
    // of drop and not from a lack of subscribers.
    EXPECT_EQ(first.event, std::nullopt);
    EXPECT_TRUE(first.recipients.empty());
    drop.at = at(5.5);
    EXPECT_EQ(state.handleDrop(drop).logLine, std::nullopt);
    // A plan drop of the same host is limited apart.
    EXPECT_TRUE(state.handleDrop(planDrop("dns.google", std::nullopt, 5.5)).event.has_value());
}

TEST(FilterListenerState, MadeUpHostsOfOneAccountAreHeldToItsShareOfLinesAndOfRootsEvents) {
    FilterListenerState state(at(0));
    state.subscribe(1, root);
    state.subscribe(3, nobody);
    const ipc::PeerLineLimits share;
    std::size_t logged = 0, toRoot = 0, toNobody = 0;
    for (int i = 0; i < 300; ++i) {
        // Every drop names a new host, so the limit on repeats never applies and only the
        // account's share can hold lines back. All 300 fall within 0.3 seconds, inside one window.
        auto delivery = state.handleDrop(
            planDrop(std::to_string(i) + ".blocked.example", "/usr/bin/curl", 1 + i * 0.001, nobody));
        EXPECT_EQ(delivery.countLine, std::nullopt);
        // Adds 1 when there is a line and 0 when there is none.
        logged += delivery.logLine.has_value();
        toRoot += std::count(delivery.recipients.begin(), delivery.recipients.end(), 1u);
        toNobody += std::count(delivery.recipients.begin(), delivery.recipients.end(), 3u);
    }
    EXPECT_EQ(logged, share.lines);
    EXPECT_EQ(toRoot, share.lines) << "root's subscription hears no more of one account than its share";
    EXPECT_EQ(toNobody, 300u) << "the account's own subscribers hear all of its own drops";

    // Another account's drop and root's own are untouched by it.
    auto persons = state.handleDrop(planDrop("www.blocked.example", "/usr/bin/firefox", 1.5, person));
    EXPECT_EQ(persons.logLine, "Drops www.blocked.example (blocked.example) from /usr/bin/firefox.");
    EXPECT_EQ(persons.recipients, (std::vector<FilterListenerState::SubscriberID>{1}));
    // Same program and same moment as above but root's account, which has a share of its own.
    EXPECT_TRUE(state.handleDrop(planDrop("www.blocked.example", "/usr/bin/curl", 1.5, root)).logLine.has_value());

    // The next window starts with the count of what was left out.
    auto later = state.handleDrop(planDrop("again.blocked.example", "/usr/bin/curl", 1 + 10.5, nobody));
    // Of the 300 drops 100 were logged, which leaves 200. The count comes with the first drop
    // after the window has passed, here 10.5 seconds after the first one, and that drop is logged
    // as usual.
    EXPECT_EQ(later.countLine, "200 more lines about drops of user 65534 were left out.");
    EXPECT_EQ(later.logLine, "Drops again.blocked.example (blocked.example) from /usr/bin/curl.");
    EXPECT_EQ(later.recipients, (std::vector<FilterListenerState::SubscriberID>{1, 3}));
}

TEST(FilterListenerState, RemovingASubscriberRemovesEverySubscription) {
    FilterListenerState state(at(0));
    for (auto id : {1, 2, 1, 3}) state.subscribe(id, person);
    state.removeSubscriber(1);
    // Both subscriptions of id 1 are gone, and the others keep their order.
    EXPECT_EQ(state.observers(), (std::vector<FilterListenerState::Subscription>{{2, person}, {3, person}}));
    // Removing an id that never subscribed changes nothing.
    state.removeSubscriber(9);
    EXPECT_EQ(state.observers().size(), 2u);
}

TEST(FilterListenerState, PushReplyCarriesProviderRevisionAndAge) {
    FilterListenerState state(at(100));
    auto reply = state.pushReply(std::nullopt, std::nullopt, at(100.5));
    // The age is the time since the state was built: 100.5 less 100 gives 0.5. The provider counts
    // as not started until setProvider is called.
    EXPECT_EQ(reply, (FilterPushReply{std::nullopt, std::nullopt, Provider::notStarted, 0.5}));
    state.setProvider(Provider::running);
    // The arguments are the error and then the revision, while the reply holds the revision first.
    // The age is still counted from 100, so setting the provider does not restart it.
    EXPECT_EQ(state.pushReply("bad", 7, at(160)), (FilterPushReply{7, "bad", Provider::running, 60.0}));
    state.setProvider(Provider::stopped);
    EXPECT_EQ(state.pushReply(std::nullopt, 8, at(160)).provider, Provider::stopped);
}

}  // namespace
}  // namespace kestrand
