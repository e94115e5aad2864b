/*
 * Tests how a FilterLink sends block plans to a filter, reads the filter's copy back and judges
 * the filter's health, with a fake transport in place of a real connection. Work is posted to the
 * plan queue and run at once on the test's own thread; the test then answers, fails or ends the
 * recorded calls by hand. Health and the no-answer limit go by a settable clock, while retry waits
 * and read time-outs run on real timers. A test must therefore move the clock for the former and
 * run the io_context for the latter. Answers take effect only once the queue is drained.
 */
#include <gtest/gtest.h>

#include <asio.hpp>

#include "DaemonLogCapture.h"
#include "FakeFilterTransport.h"
#include "daemon/FilterLink.h"
#include "messages/FilterPlanPush.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "plan/PlanText.h"
#include "platform/JsonText.h"

namespace kestrand {
namespace {

using test::DaemonLogCapture;
using test::FakeFilterTransport;
using Provider = FilterPushReply::Provider;

constexpr const char* update = selectors::updateWithPlan;

// By default the report of a filter that runs, holds revision `held` and refuses nothing. It is
// JSON text, because the answer to a push carries the report as a string in its second place.
std::string reportText(std::int64_t held, Provider provider = Provider::running,
                       std::optional<std::string> refusal = {}) {
    return messageText(toJson(FilterPushReply{held, std::move(refusal), provider, 100}));
}

// Makes a plan of one block with one host. The block gets a fresh random id at each call, so a
// test that compares what was sent must keep the plan in a variable rather than build it twice.
BlockPlan planNamed(const std::string& name) {
    PlannedBlock block;
    block.id = Uuid::random();
    block.name = name;
    block.start = Date{100};
    block.hosts = {"example.com"};
    return BlockPlan{{block}, {}};
}

// Holds one link, its queue, the fake transport and the clock. The tests are single-threaded:
// handlers run only while a test polls or runs `io`, so the state can be looked at between steps
// without locks.
class FilterLinkTest : public ::testing::Test {
protected:
    FilterLinkTest() : queue(asio::make_strand(io.get_executor())) {}

    // Runs everything the link has handed to the plan queue.
    void drain() {
        // An io_context that has run out of work stays stopped, and poll() would then return 0 at
        // once, so it is restarted first. The loop goes on until a poll finds nothing ready, which
        // also covers handlers that post further ones. Timers that are not yet due are not waited
        // for.
        io.restart();
        while (io.poll() > 0) {
        }
    }
    // Runs work on the plan queue, as the plan store does.
    template <typename Work>
    void onQueue(Work work) {
        // The work may capture the caller's locals by reference, since drain() runs it before this
        // returns.
        asio::post(queue, work);
        drain();
    }
    void push(const BlockPlan& plan, std::int64_t revision) { onQueue([&] { link.push(plan, revision); }); }
    // Needs a push that was already sent, as the last recorded call is dereferenced. A plan that
    // only waits in the link has no call to answer.
    void answerLatestPush(ipc::CallResult result) {
        FakeFilterTransport::answer(*transport.lastCallOf(update), std::move(result));
        drain();
    }
    FilterHealth health(std::int64_t revision) { return link.health(revision, now); }
    std::optional<FilterLink::ReadResult> read() {
        std::optional<FilterLink::ReadResult> result;
        onQueue([&] { link.readPlan([&](FilterLink::ReadResult r) { result = std::move(r); }); });
        return result;
    }

    // The order of the members matters: the link takes the queue and the transport and its clock
    // reads `now`, so these are made before it and destroyed after it.
    asio::io_context io;
    PlanQueue queue;
    FakeFilterTransport transport;
    // The link reads this through the lambda below, so a test moves time by assigning to it.
    // Nothing advances it by itself, not even running `io`.
    Date now{5000};
    // The 30 seconds are the limit for an answer to a read. They pass in real time, so no read
    // times out on its own in the tests that use this link.
    FilterLink link{queue, transport, [this] { return now; }, std::chrono::seconds(30)};
    DaemonLogCapture log;
};

TEST_F(FilterLinkTest, PushesThePlanWithItsRevisionAndSubscribesOnce) {
    const BlockPlan plan = planNamed("Focus");
    push(plan, 1);
    // The first push is answered before the second is made; otherwise the second would wait in the
    // link instead of being sent.
    answerLatestPush(ipc::Json::array({true, reportText(1)}));
    push(plan, 1);
    ASSERT_EQ(transport.connections.size(), 1u);
    EXPECT_EQ(transport.callsOf(selectors::subscribeWithReply).size(), 1u);
    const auto pushes = transport.callsOf(update);
    ASSERT_EQ(pushes.size(), 2u);
    // The plan travels as JSON text in the first argument, so it is parsed back and compared as a
    // value with the revision and plan that were pushed.
    const auto sent = filterPlanPushFromJson(parseMessage(pushes[0]->args.at(0).get<std::string>()), DateForm::number);
    EXPECT_EQ(sent, (FilterPlanPush{1, plan}));
}

TEST_F(FilterLinkTest, AnAnsweredPushGivesTheHealthOfItsReport) {
    push(planNamed("A"), 3);
    EXPECT_EQ(link.unansweredSince(), now);
    // The answer comes two seconds after the push, which shows that the result bears the time of
    // the answer (5002) and not that of the push (5000).
    now = now.adding(2);
    answerLatestPush(ipc::Json::array({true, reportText(3)}));
    EXPECT_EQ(link.unansweredSince(), std::nullopt);
    EXPECT_EQ(link.lastResult()->time, now);
    EXPECT_EQ(health(3), FilterHealth::enforcing);
    // The report says the filter holds revision 3, so measured against a wanted revision 4 the
    // same answer means it is behind.
    EXPECT_EQ(health(4), FilterHealth::behind);
    // A report loses its worth with age: 75 seconds after the answer, at 5077, the link no longer
    // says that the filter enforces the plan, though no failure was seen.
    now = now.adding(75);
    EXPECT_EQ(health(3), FilterHealth::unknown);
}

TEST_F(FilterLinkTest, AnswersWithoutReportAndRefusals) {
    push(planNamed("A"), 1);
    // A refusal with neither report nor text still counts as an answer. The link puts "no reason"
    // in place of the missing text, both in the result and in the log.
    answerLatestPush(ipc::Json::array({false, nullptr}));
    EXPECT_EQ(link.lastResult()->outcome, FilterPushResult::Outcome(FilterPushResult::ReplyWithoutReport{"no reason"}));
    EXPECT_EQ(health(1), FilterHealth::behind);
    EXPECT_TRUE(log.has(LogLevel::error, "The filter refuses the plan: no reason"));

    push(planNamed("A"), 1);
    // The filter accepts, but its text is no readable report, so the link cannot tell which
    // revision it holds. That gives unknown, not behind.
    answerLatestPush(ipc::Json::array({true, "fine"}));
    EXPECT_EQ(health(1), FilterHealth::unknown);

    push(planNamed("A"), 1);
    // Here the refusal comes within a report, and the reason logged is the one from the report.
    answerLatestPush(ipc::Json::array({false, reportText(0, Provider::running, "The plan cannot be read.")}));
    EXPECT_EQ(health(1), FilterHealth::behind);
    EXPECT_TRUE(log.has(LogLevel::error, "The filter refuses the plan: The plan cannot be read."));
}

// An answer that comes after a later push was sent (here: on a new
// connection, once the first push had its time) changes nothing.
TEST_F(FilterLinkTest, OnlyTheAnswerToTheLatestPushCounts) {
    push(planNamed("A"), 5);
    // Kept because lastCallOf will give the sixth push later, while this test has to answer the
    // fifth after it.
    const auto fifth = transport.lastCallOf(update);
    // Exactly the limit is enough: the push below gives up on the fifth and goes out on a second
    // connection at once instead of waiting behind it.
    now = now.adding(FilterLink::noAnswerLimit);
    push(planNamed("B"), 6);
    ASSERT_EQ(transport.connections.size(), 2u);
    answerLatestPush(ipc::Json::array({true, reportText(6)}));
    const auto recorded = link.lastResult();
    FakeFilterTransport::answer(*fifth, ipc::Json::array({false, reportText(5, Provider::running, "late")}));
    drain();
    // The whole result is compared, so neither its time nor its outcome may change. Had the late
    // refusal counted, revision 6 would no longer be enforced.
    EXPECT_EQ(link.lastResult(), recorded);
    EXPECT_EQ(health(6), FilterHealth::enforcing);
    // A late refusal is still worth a line.
    EXPECT_TRUE(log.has(LogLevel::error, "The filter refuses the plan: late"));
}

TEST_F(FilterLinkTest, ASilentFilterIsNoticedAtAPush20SecondsAfterThePushOnItsWay) {
    const Date first = now;
    push(planNamed("A"), 1);
    // A tenth of a second before the limit the first push is still on its way. This push neither
    // records a result nor opens a connection, and it does not start the 20 seconds anew, as the
    // next step shows.
    now = first.adding(19.9);
    push(planNamed("A"), 1);
    EXPECT_FALSE(link.lastResult().has_value());
    EXPECT_EQ(transport.connections.size(), 1u);

    now = first.adding(20);
    push(planNamed("A"), 1);
    EXPECT_EQ(log.count("The filter gives no reply to a push of the plan."), 1u);
    ASSERT_TRUE(link.lastResult().has_value());
    // The silence counts from the moment it was noticed (5020), not from the push that got no
    // answer (5000). The 45 seconds until the filter is not reachable run from there.
    EXPECT_EQ(link.lastResult()->noAnswerSince, now);
    EXPECT_TRUE(transport.connections[0]->closed);
    // The push that noticed it went out on a new connection, which
    // subscribed again.
    ASSERT_EQ(transport.connections.size(), 2u);
    EXPECT_EQ(transport.connections[1]->calls.front()->selector, selectors::subscribeWithReply);
    EXPECT_EQ(link.unansweredSince(), now);

    const Date noticed = now;
    // One second short of the 45, so the filter is still only unknown.
    now = noticed.adding(44);
    EXPECT_EQ(health(1), FilterHealth::unknown);
    // The clock is set back here, from 44 to 20 seconds after the silence was noticed. That is
    // just when the push sent at that moment has had its own 20 seconds.
    now = noticed.adding(20);
    push(planNamed("A"), 1);
    // A second unanswered push keeps the start of the silence. If each one moved it, a filter
    // pushed to every 20 seconds would never reach the 45 and never be called not reachable.
    EXPECT_EQ(link.lastResult()->noAnswerSince, noticed);
    now = noticed.adding(45);
    EXPECT_EQ(health(1), FilterHealth::notReachable);
}

// A filter that takes a large push steadily is not taken for a silent one:
// the answer may take a second more per MiB of plan, at the next push as in
// the call's own time-out.
TEST_F(FilterLinkTest, ALargePushHasTimeForItsSizeBeforeItCountsAsNoAnswer) {
    BlockPlan large = planNamed("Large");
    // The host names alone come to about 4.4 million characters, which is more than 3 MiB, so the
    // extra time checked below is at least three seconds.
    for (int i = 0; i < 150000; ++i) large.blocks[0].hosts.push_back("host" + std::to_string(i) + ".example-network.com");
    const Date first = now;
    push(large, 1);
    const auto call = transport.lastCallOf(update);
    // The plan's text as the push keeps it, escaped once.
    std::string escaped;
    json_text::appendEscaped(escaped, planText(large, DateForm::number));
    const std::size_t bytes = escaped.size();
    // A division of whole numbers: a started but unfinished portion gives no extra second, so a
    // small plan gets none.
    const auto extra = std::chrono::seconds(bytes / FilterLink::pushBytesPerExtraSecond);
    ASSERT_GE(extra, std::chrono::seconds(3));
    EXPECT_EQ(call->timeout, FilterLink::pushAnswerLimit + extra);

    // Half a second before the longer limit. The time allowed follows the size of the push on its
    // way, not that of the small plan that is pushed now.
    now = first.adding(FilterLink::noAnswerLimit + static_cast<double>(extra.count()) - 0.5);
    push(planNamed("Small"), 2);
    EXPECT_FALSE(link.lastResult().has_value());
    EXPECT_EQ(transport.connections.size(), 1u);
    now = first.adding(FilterLink::noAnswerLimit + static_cast<double>(extra.count()));
    // Now the large push has had all its time, so it is recorded as unanswered and the small plan
    // goes out on a new connection.
    push(planNamed("Small"), 2);
    ASSERT_TRUE(link.lastResult().has_value());
    EXPECT_EQ(link.lastResult()->outcome, FilterPushResult::Outcome(FilterPushResult::NoAnswer{}));
    EXPECT_EQ(transport.connections.size(), 2u);
}

TEST_F(FilterLinkTest, AFailedPushDropsTheConnectionAndCountsAsNoAnswer) {
    push(planNamed("A"), 1);
    answerLatestPush(ipc::CallError{ipc::CallError::invalid, "Cannot connect."});
    EXPECT_TRUE(log.has(LogLevel::notice, "The filter does not take the plan: Cannot connect."));
    EXPECT_FALSE(link.isConnected());
    // A failed call is settled, so no push is on its way any more. A push made next is sent at
    // once and does not wait for a limit.
    EXPECT_EQ(link.unansweredSince(), std::nullopt);
    EXPECT_EQ(health(1), FilterHealth::unknown);
    // The failure was recorded at 5000 and needs no 20 seconds to be noticed, so the filter is not
    // reachable at 5045.
    now = now.adding(45);
    EXPECT_EQ(health(1), FilterHealth::notReachable);
    push(planNamed("A"), 1);
    EXPECT_EQ(transport.connections.size(), 2u);
}

TEST_F(FilterLinkTest, AnAnswerOfUnknownFormCountsAsAFailedPush) {
    push(planNamed("A"), 1);
    // An answer is a pair of a yes or no and a text. This one has a string in the first place and
    // nothing in the second, so it says nothing about the plan and is taken as no answer.
    answerLatestPush(ipc::Json::array({"yes"}));
    ASSERT_TRUE(link.lastResult().has_value());
    EXPECT_EQ(link.lastResult()->outcome, FilterPushResult::Outcome(FilterPushResult::NoAnswer{}));
}

TEST_F(FilterLinkTest, AConnectionTheFilterEndsIsMadeAgainAndSubscribesAgain) {
    push(planNamed("A"), 1);
    answerLatestPush(ipc::Json::array({true, reportText(1)}));
    // The push was answered before, so the connection ends while idle. The link must notice this
    // through the close handler, as no call is left to fail.
    FakeFilterTransport::endFromFilter(*transport.connections[0]);
    drain();
    EXPECT_FALSE(link.isConnected());
    push(planNamed("A"), 1);
    ASSERT_EQ(transport.connections.size(), 2u);
    EXPECT_EQ(transport.callsOf(selectors::subscribeWithReply).size(), 2u);
    // The subscription belongs to a connection, so it is made again on the new one, and before the
    // push, so that no event is missed in between.
    EXPECT_EQ(transport.connections[1]->calls.front()->selector, selectors::subscribeWithReply);
}

TEST_F(FilterLinkTest, AnEndOfAReplacedConnectionLeavesTheNewOneAlone) {
    push(planNamed("A"), 1);
    answerLatestPush(ipc::CallError{ipc::CallError::interrupted, "gone"});
    push(planNamed("A"), 1);
    ASSERT_EQ(transport.connections.size(), 2u);
    // The handler of the first connection is called directly, as a close that arrives after the
    // link has moved on. The link must tell which connection a close belongs to, or it would drop
    // the working one.
    transport.connections[0]->handlers.onClosed({ipc::CallError::interrupted, "late"});
    drain();
    EXPECT_TRUE(link.isConnected());
    EXPECT_FALSE(transport.connections[1]->closed);
}

// Adds a link with a retry wait of 10 ms and helpers that let real time pass. The link of the base
// fixture shares the transport but pushes nothing in these tests, so the recorded pushes are those
// of the link under test.
class FilterLinkRetryTest : public FilterLinkTest {
protected:
    // Runs the plan queue, timers included, until `done` or 5 s.
    bool runUntil(const std::function<bool()>& done) {
        // Uses the real clock because the retry timers do; `now` stands still meanwhile. The limit
        // only keeps a failing test from hanging.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            io.restart();
            // Short slices let `done` be checked between them, so the wait ends soon after the
            // condition holds.
            io.run_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    std::size_t pushCount() const { return transport.callsOf(update).size(); }
    // Reads back the push at this place in the order of sending, counted from 0 over all
    // connections of the transport. An index past the last push throws.
    FilterPlanPush sentPush(std::size_t index) const {
        return filterPlanPushFromJson(parseMessage(transport.callsOf(update).at(index)->args.at(0).get<std::string>()),
                                      DateForm::number);
    }

    FilterLink quick{queue, transport, [this] { return now; }, std::chrono::seconds(30), std::chrono::milliseconds(10)};
};

TEST_F(FilterLinkRetryTest, AfterAFaultTheLatestPlanGoesAgainOnANewConnection) {
    struct Case {
        const char* name;
        std::function<void(FakeFilterTransport&)> fault;
    };
    const std::vector<Case> cases = {
        {"the filter ends an idle connection",
         [](FakeFilterTransport& t) {
             // The report names revision 2, which fits only while this case stands first: each
             // case pushes two revisions, so the latest is 2 here, then 4, 6 and 8.
             FakeFilterTransport::answer(*t.lastCallOf(update), ipc::Json::array({true, reportText(2)}));
             FakeFilterTransport::endFromFilter(*t.connections.back());
         }},
        {"the filter ends the connection during the push",
         [](FakeFilterTransport& t) { FakeFilterTransport::endFromFilter(*t.connections.back()); }},
        {"the push fails",
         [](FakeFilterTransport& t) {
             FakeFilterTransport::answer(*t.lastCallOf(update), ipc::CallError{ipc::CallError::invalid, "refused"});
         }},
        {"the push gets no answer in time",
         [](FakeFilterTransport& t) {
             FakeFilterTransport::answer(*t.lastCallOf(update), ipc::CallError{ipc::CallError::timedOut, "no reply"});
         }},
    };
    const BlockPlan older = planNamed("Older");
    const BlockPlan latest = planNamed("Latest");
    std::int64_t revision = 0;
    for (const auto& c : cases) {
        // An older plan goes first and is answered, so that the retry can be seen to send the
        // latest plan and not an earlier one. The answer also clears the way for the next push.
        onQueue([&] { quick.push(older, ++revision); });
        FakeFilterTransport::answer(*transport.lastCallOf(update), ipc::Json::array({true, reportText(revision)}));
        onQueue([&] { quick.push(latest, ++revision); });
        // A plan of one host is far too small to earn extra time, so its limit is the plain one.
        EXPECT_EQ(transport.lastCallOf(update)->timeout, FilterLink::pushAnswerLimit) << c.name;
        // The counts run on over all cases because they share the transport, so each case compares
        // with the numbers taken just before its fault.
        const std::size_t connections = transport.connections.size();
        const std::size_t pushes = pushCount();
        const auto faultAt = std::chrono::steady_clock::now();
        c.fault(transport);
        drain();
        // The push goes again only after the wait; on a busy machine the
        // wait may already be over by the time the queue is drained.
        if (!quick.retryIsPending()) {
            EXPECT_GT(pushCount(), pushes) << c.name;
            EXPECT_GE(std::chrono::steady_clock::now() - faultAt, std::chrono::milliseconds(10)) << c.name;
        }
        ASSERT_TRUE(runUntil([&] { return pushCount() > pushes; })) << c.name;
        // `pushes` is the count before the fault and so also the index of the first push after it.
        // The retry keeps the revision as well as the plan.
        EXPECT_EQ(sentPush(pushes), (FilterPlanPush{revision, latest})) << c.name;
        EXPECT_EQ(transport.connections.size(), connections + 1) << c.name;
        EXPECT_EQ(transport.connections.back()->calls.front()->selector, selectors::subscribeWithReply) << c.name;
        EXPECT_EQ(quick.retriesWithoutAnswer(), 1u) << c.name;

        // The answer ends the retries.
        answerLatestPush(ipc::Json::array({true, reportText(revision)}));
        EXPECT_FALSE(quick.retryIsPending()) << c.name;
        EXPECT_EQ(quick.retriesWithoutAnswer(), 0u) << c.name;
        // Five times the retry wait: a timer left running would have sent a further push by then.
        io.restart();
        io.run_for(std::chrono::milliseconds(50));
        EXPECT_EQ(pushCount(), pushes + 1) << c.name;
    }
    EXPECT_TRUE(log.has(LogLevel::notice, "The filter gives no reply to a push of the plan."));
}

TEST_F(FilterLinkRetryTest, AFilterThatStaysAwayIsPushedAgainAndAgainWhileAnsweredPushesAreNot) {
    // Nothing pushed yet: the end of a connection made for a read has
    // nothing to send again.
    onQueue([&] { quick.readPlan([](FilterLink::ReadResult) {}); });
    FakeFilterTransport::endFromFilter(*transport.connections.back());
    drain();
    EXPECT_FALSE(quick.retryIsPending());

    // From here on each push fails for want of a connection, and each failure must set the next
    // retry by itself, as the test makes only one push.
    transport.refusesConnections = true;
    const BlockPlan plan = planNamed("Held");
    onQueue([&] { quick.push(plan, 7); });
    ASSERT_TRUE(runUntil([&] { return quick.retriesWithoutAnswer() >= 11; }));
    const std::size_t pushes = pushCount();
    // Eleven retries and the first push make twelve.
    EXPECT_GE(pushes, 12u);
    for (std::size_t i = 0; i < pushes; ++i) EXPECT_EQ(sentPush(i), (FilterPlanPush{7, plan})) << i;
    // However long the filter stays away, the wait stays the quick one: a
    // filter back after a long outage gets the plan within one wait. Within
    // 120 ms of 10 ms waits at least three more go, where waits that grew
    // past the first ten (20, 40, 80 ms ...) would send two at most.
    io.restart();
    io.run_for(std::chrono::milliseconds(120));
    drain();
    EXPECT_GE(pushCount(), pushes + 3);

    // The filter is back: one answer, and the pushes stop.
    const std::size_t refused = pushCount();
    // Nothing is pushed by hand here. The retry already set finds the filter again, which is why
    // the test only waits for one more push.
    transport.refusesConnections = false;
    ASSERT_TRUE(runUntil([&] { return pushCount() > refused; }));
    answerLatestPush(ipc::Json::array({true, reportText(7)}));
    const std::size_t answered = pushCount();
    io.restart();
    // Ten waits long, so retries that went on after the answer would show.
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pushCount(), answered);
    EXPECT_EQ(quick.health(7, now), FilterHealth::enforcing);
}

TEST_F(FilterLinkRetryTest, APushOnItsWayIsNotSentAgain) {
    // A wait long enough that the next push surely comes before it ends.
    FilterLink patient{queue, transport, [this] { return now; }, std::chrono::seconds(30),
                       std::chrono::milliseconds(200)};
    onQueue([&] { patient.push(planNamed("A"), 1); });
    FakeFilterTransport::answer(*transport.lastCallOf(update), ipc::CallError{ipc::CallError::invalid, "refused"});
    drain();
    ASSERT_TRUE(patient.retryIsPending());
    // The store's next look pushes before the retry is due.
    onQueue([&] { patient.push(planNamed("B"), 2); });
    // The failed push and the one for plan B, which was sent at once as nothing was on its way. It
    // replaces the retry, and the timer must not send B a second time.
    const std::size_t pushes = pushCount();
    // Past the time the retry was due: nothing more is sent.
    io.restart();
    io.run_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pushCount(), pushes);
    EXPECT_FALSE(patient.retryIsPending());
}

// Pushes do not pile up on a filter that is still taking one: while a push
// is on its way the latest plan waits and goes alone when that push is
// answered, or with the retry when it fails.
TEST_F(FilterLinkRetryTest, APlanWaitsWhileAPushIsOnItsWayAndOnlyTheLatestGoes) {
    FilterLink& tight = quick;
    const BlockPlan latest = planNamed("Latest");
    onQueue([&] { tight.push(planNamed("First"), 1); });
    onQueue([&] { tight.push(planNamed("Second"), 2); });
    // The third plan takes the place of the second, so the link holds one waiting plan, not a
    // queue of them.
    onQueue([&] { tight.push(latest, 3); });
    EXPECT_EQ(pushCount(), 1u);
    EXPECT_TRUE(tight.planWaits());
    // The answer to the first is the filter's latest word, and lets the
    // latest plan go; the plans in between never do.
    answerLatestPush(ipc::Json::array({true, reportText(1)}));
    ASSERT_EQ(pushCount(), 2u);
    EXPECT_EQ(sentPush(1), (FilterPlanPush{3, latest}));
    EXPECT_FALSE(tight.planWaits());
    // The answer was for revision 1 while 3 is wanted, so the filter is behind until the push just
    // sent is answered too.
    EXPECT_EQ(tight.health(3, now), FilterHealth::behind);
    answerLatestPush(ipc::Json::array({true, reportText(3)}));
    EXPECT_EQ(tight.health(3, now), FilterHealth::enforcing);

    // A failure of the push on its way sends the plan that waits with the
    // retry, once.
    const BlockPlan after = planNamed("After");
    // Nothing is on its way after the last answer, so revision 4 is sent at once as the third
    // push, and only revision 5 waits.
    onQueue([&] { tight.push(planNamed("Failing"), 4); });
    onQueue([&] { tight.push(after, 5); });
    EXPECT_EQ(pushCount(), 3u);
    answerLatestPush(ipc::CallError{ipc::CallError::invalid, "refused"});
    // The plan no longer waits for a push on its way: the retry has taken it over. Were it kept in
    // both places, it would be sent twice.
    EXPECT_FALSE(tight.planWaits());
    ASSERT_TRUE(runUntil([&] { return pushCount() > 3; }));
    EXPECT_EQ(sentPush(3), (FilterPlanPush{5, after}));
    answerLatestPush(ipc::Json::array({true, reportText(5)}));
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
    // Two pushes from the first half, the failed one and the retry. Revision 5 goes once, although
    // it was both waiting and due for a retry.
    EXPECT_EQ(pushCount(), 4u);
}

TEST_F(FilterLinkTest, DropReportsReachTheStoreAndUnreadableOnesAreIgnored) {
    std::vector<FilterBlockEvent> drops;
    link.onDrop = [&](const FilterBlockEvent& event) { drops.push_back(event); };
    // The push is made only to open a connection, whose handlers then take the events.
    push(planNamed("A"), 1);
    auto& handlers = transport.connections[0]->handlers;
    handlers.onEvent(selectors::didBlockWithEvent,
                     ipc::Json::array({R"({"host":"example.com","sourceID":"/usr/bin/firefox"})"}));
    // The bad events fail in different ways: text that is no JSON, JSON without a host, an
    // argument that is no text, and a well-formed event under another selector. None may throw out
    // of the handler or reach onDrop.
    handlers.onEvent(selectors::didBlockWithEvent, ipc::Json::array({"{not json"}));
    handlers.onEvent(selectors::didBlockWithEvent, ipc::Json::array({R"({"sourceID":"x"})"}));
    handlers.onEvent(selectors::didBlockWithEvent, ipc::Json::array({42}));
    handlers.onEvent("somethingElse:", ipc::Json::array({R"({"host":"other.com"})"}));
    drain();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], (FilterBlockEvent{"example.com", "/usr/bin/firefox"}));
}

TEST_F(FilterLinkTest, ReadsTheFiltersCopyOrSaysWhyNot) {
    const BlockPlan plan = planNamed("Kept");
    struct Case {
        const char* name;
        ipc::CallResult answer;
        FilterLink::ReadResult expected;
    };
    // An answer holds the copy and a reason, either of which may be null. The flag of ReadFailure
    // is true in the two rows where the filter itself says that it gives no copy; it stays unset
    // where the answer cannot be read or the call failed.
    const std::vector<Case> cases = {
        {"a copy", ipc::Json::array({messageText(toJson(plan, DateForm::number)), nullptr}), plan},
        {"a broken copy", ipc::Json::array({"{\"blocks\":3}", nullptr}),
         FilterLink::ReadFailure{FilterLink::unreadableCopyText}},
        {"the filter's refusal", ipc::Json::array({nullptr, "Only the Kestrand daemon can read the plan."}),
         FilterLink::ReadFailure{"Only the Kestrand daemon can read the plan.", true}},
        {"no copy", ipc::Json::array({nullptr, nullptr}), FilterLink::ReadFailure{FilterLink::noCopyText, true}},
        {"an answer of unknown form", ipc::Json::array({7}), FilterLink::ReadFailure{FilterLink::unreadableCopyText}},
        {"a failed call", ipc::CallError{ipc::CallError::interrupted, "gone"},
         FilterLink::ReadFailure{FilterLink::noAnswerText}},
    };
    for (const auto& c : cases) {
        std::optional<FilterLink::ReadResult> result;
        onQueue([&] { link.readPlan([&](FilterLink::ReadResult r) { result = std::move(r); }); });
        // The read completes only with the answer, never within readPlan itself, so a caller may
        // not count on a result at its return.
        EXPECT_FALSE(result.has_value()) << c.name;
        FakeFilterTransport::answer(*transport.lastCallOf(selectors::readPlanWithReply), c.answer);
        drain();
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(*result, c.expected) << c.name;
    }
}

TEST_F(FilterLinkTest, AReadWithoutAnswerTimesOutAndALateAnswerDoesNothing) {
    FakeFilterTransport quickTransport;
    // A link and a transport of its own, because this read limit of 20 ms has to pass in real
    // time. The 200 ms below leave ample room for it.
    FilterLink quick{queue, quickTransport, [this] { return now; }, std::chrono::milliseconds(20)};
    int completions = 0;
    std::optional<FilterLink::ReadResult> result;
    onQueue([&] {
        quick.readPlan([&](FilterLink::ReadResult r) {
            ++completions;
            result = std::move(r);
        });
    });
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
    ASSERT_EQ(completions, 1);
    EXPECT_EQ(*result, FilterLink::ReadResult(FilterLink::ReadFailure{FilterLink::noAnswerText}));
    // A read that times out drops the connection too, so the next call starts on a new one.
    EXPECT_FALSE(quick.isConnected());
    // The call is still recorded and can be answered. The link has given up on it, so even a good
    // copy must not call the completion a second time.
    FakeFilterTransport::answer(*quickTransport.lastCallOf(selectors::readPlanWithReply),
                                ipc::Json::array({messageText(toJson(planNamed("Late"), DateForm::number)), nullptr}));
    drain();
    EXPECT_EQ(completions, 1);
}

TEST_F(FilterLinkTest, ReadsWithoutAnswerCountAsNoAnswerAfterTheLimitAsPushesDo) {
    // Before the first push only reads are sent: a filter that answers
    // none of them is unknown at first and not reachable in the end.
    const auto failRead = [&] {
        onQueue([&] { link.readPlan([](FilterLink::ReadResult) {}); });
        FakeFilterTransport::answer(*transport.lastCallOf(selectors::readPlanWithReply),
                                    ipc::CallError{ipc::CallError::invalid, "No such file or directory"});
        drain();
    };
    const Date first = now;
    // Reads fail at 0, 1, up to 19 seconds after the first one. None of them is recorded, since a
    // filter that has just started may need a moment.
    for (int second = 0; second < 20; ++second) {
        failRead();
        EXPECT_EQ(link.lastResult(), std::nullopt) << second;
        now = now.adding(1);
    }
    // The clock now stands at exactly 20 seconds after the first failure, and this read makes the
    // silence count.
    failRead();
    ASSERT_TRUE(link.lastResult().has_value());
    EXPECT_EQ(link.lastResult()->outcome, FilterPushResult::Outcome(FilterPushResult::NoAnswer{}));
    EXPECT_EQ(health(1), FilterHealth::unknown);
    EXPECT_TRUE(log.has(LogLevel::notice, "The filter gives no reply to a read of its copy."));
    // The 45 seconds run from the record made at second 20, not from the first failure, so not
    // reachable begins at second 65.
    now = first.adding(20 + 45);
    failRead();
    EXPECT_EQ(health(1), FilterHealth::notReachable);

    // An answer, even without a copy, starts the count afresh.
    onQueue([&] { link.readPlan([](FilterLink::ReadResult) {}); });
    FakeFilterTransport::answer(*transport.lastCallOf(selectors::readPlanWithReply), ipc::Json::array({nullptr, nullptr}));
    drain();
    const auto recorded = link.lastResult();
    now = now.adding(5);
    // Only 5 seconds after the answer. Without the fresh start the count would still run from the
    // first read, 70 seconds ago, and this failure would be recorded.
    failRead();
    EXPECT_EQ(link.lastResult(), recorded);
}

TEST_F(FilterLinkTest, AReadReplacedByALaterOneNeverCompletes) {
    int firstCompletions = 0;
    std::optional<FilterLink::ReadResult> second;
    // Both reads are made in one piece of queue work, so the second replaces the first before any
    // answer can come in.
    onQueue([&] {
        link.readPlan([&](FilterLink::ReadResult) { ++firstCompletions; });
        link.readPlan([&](FilterLink::ReadResult r) { second = std::move(r); });
    });
    const auto reads = transport.callsOf(selectors::readPlanWithReply);
    ASSERT_EQ(reads.size(), 2u);
    // The replaced read is answered first. If its answer were taken for the current read, `second`
    // would hold the text for no copy instead of the reason "second".
    FakeFilterTransport::answer(*reads[0], ipc::Json::array({nullptr, nullptr}));
    FakeFilterTransport::answer(*reads[1], ipc::Json::array({nullptr, "second"}));
    drain();
    EXPECT_EQ(firstCompletions, 0);
    EXPECT_EQ(*second, FilterLink::ReadResult(FilterLink::ReadFailure{"second", true}));
}

}  // namespace
}  // namespace kestrand
