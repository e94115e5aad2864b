/*
 * Drives a filter listener over connected Unix socket pairs and checks its replies, its events,
 * its log lines and the rule cache behind it. The fixture holds the whole chain: a plan builder
 * that can be held shut, the cache, the listener, an I/O pool, and the server and clients that
 * work on it. Who a peer is comes from one shared fake inspector, so a test sets the peer before
 * it has the connection served. Replies and events arrive asynchronously, so tests wait for them
 * with a time bound and read what callbacks collect under a mutex. Where a client would behave too
 * well, a test writes frames to a raw descriptor instead.
 */
#include "filter/FilterListener.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "messages/FilterBlockEvent.h"
#include "messages/FilterPlanPush.h"
#include "messages/FilterPushReply.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "platform/ipc/Client.h"
#include "platform/ipc/FrameCodec.h"
#include "platform/ipc/IoThreadPool.h"
#include "tests/filter/FakePeerInspector.h"
#include "platform/ipc/PeerLineLimiter.h"
#include "tests/filter/LogCapture.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/SlowBuilder.h"
#include "tests/filter/TempDirectory.h"

namespace kestrand {
namespace {

using ipc::Json;
// An upper bound, not a delay: the waits that use it return as soon as their condition holds, so
// only a failing test spends the full 20 seconds.
constexpr auto patience = std::chrono::seconds(20);

// Collects the events a subscriber receives.
struct EventInbox {
    // Guards `events`, which a client's callback fills while the test thread reads. A test that
    // looks into `events` directly has to take it too.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Json> events;

    // The event is added and announced under one lock, so a waiter cannot check the count, miss
    // this event and then sleep through its wake-up.
    void add(const Json& args) {
        std::lock_guard guard(mutex);
        events.push_back(args);
        changed.notify_all();
    }
    // Waits for at least `count` events, so it cannot show that no more are coming: with three
    // received, waitFor(2) is true as well. A test that needs an exact number compares size()
    // afterwards. False means that the time ran out first.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, patience, [&] { return events.size() >= count; });
    }
    // A snapshot: another event can arrive as soon as the lock is released, so an exact count says
    // something only once the test knows that the sends are over.
    std::size_t size() {
        std::lock_guard guard(mutex);
        return events.size();
    }
};

// Polls for state that offers nothing to wait on, such as a subscription count or a log line. The
// predicate is tried before the deadline is looked at, so one that already holds returns without a
// sleep.
template <typename Predicate>
bool eventually(Predicate predicate) {
    // The steady clock does not follow changes to the wall time, so setting the system clock can
    // neither shorten nor prolong the wait.
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Members are declared in the order in which they need each other: the cache takes the folder and
// the builder, the listener takes the pool's executor and the cache. C++ destroys them in reverse,
// so clients and server go before the listener, the pool and the cache.
class FilterListenerTest : public testing::Test {
protected:
    // This server takes any program, so a refusal seen through it is about the caller's account or
    // the call itself. The test of the stricter requirement makes its own server.
    void SetUp() override {
        server = listener.makeServer(pool.executor(), ipc::PeerRequirement::any(), inspector);
    }
    // Goes from the users to what they use: clients, then the server, and last the pool on whose
    // executor both work. The builder is opened before all of these, so a test that stops at a
    // failed ASSERT while a build is held can still be taken down.
    void TearDown() override {
        builder.open();  // never leave a push held
        clients.clear();
        server->stop();
        pool.stop();
    }

    // Connects a client without a listening socket: one end of a socket pair goes to the server,
    // the other to a client that speaks the filter's protocol. Without an inbox the client has no
    // event callback, which is enough for tests that look only at replies.
    ipc::Client& connect(uid_t uid, EventInbox* inbox = nullptr) {
        // Has to come before serve(). The inspector is shared by the connections, and tests
        // connect under several uids in a row and expect each connection to keep its own.
        inspector->setPeer(test::peerWithUid(uid));
        asio::local::stream_protocol::socket ours(pool.executor()), theirs(pool.executor());
        asio::local::connect_pair(ours, theirs);
        server->serve(std::move(theirs));
        ipc::ClientOptions options;
        options.protocol = std::string(kestrandFilterProtocol().name);
        if (inbox)
            options.onEvent = [inbox](const std::string& selector, const Json& args) {
                // Other events are left out, so the size of an inbox is a count of block events
                // alone.
                if (selector == selectors::didBlockWithEvent) inbox->add(args);
            };
        clients.push_back(std::make_unique<ipc::Client>(pool.executor(), std::move(options)));
        clients.back()->connect(std::move(ours));
        return *clients.back();
    }

    // Makes the asynchronous call a blocking one: the callback fulfils a promise and the test
    // thread waits on its future. Throws when no reply comes in time or the call itself fails. A
    // refusal by the filter is neither of these: it is returned as values, such as false and a
    // reason.
    static Json call(ipc::Client& client, const std::string& selector, Json args = Json::array()) {
        // Shared with the callback, so the promise still exists if the wait gives up and the reply
        // comes after this function has left.
        auto promise = std::make_shared<std::promise<ipc::CallResult>>();
        auto future = promise->get_future();
        client.call(selector, std::move(args), std::chrono::milliseconds(20000),
                    [promise](ipc::CallResult r) { promise->set_value(std::move(r)); });
        if (future.wait_for(patience) != std::future_status::ready) throw std::runtime_error("no reply");
        auto result = future.get();
        if (!result.ok()) throw std::runtime_error("call failed: " + result.error().message);
        return result.values();
    }

    // The push travels as a single string argument: it is turned into JSON text first, and that
    // text is put into the array. Dates are written as numbers, the form in which the tests also
    // read a plan back.
    static Json pushArgs(const BlockPlan& plan, std::int64_t revision) {
        return Json::array({messageText(toJson(FilterPlanPush{revision, plan}, DateForm::number))});
    }

    // A drop of a connection that `user`'s program opened.
    DropReport drop(std::string host, double seconds, std::optional<uid_t> user = 1000) {
        return DropReport{DropReport::Kind::blockedHost, std::move(host), "blocked.example", "/usr/bin/firefox",
                          MonotonicTime{} + std::chrono::milliseconds(static_cast<int>(seconds * 1000)), user};
    }

    // Takes the inbox's lock itself, so the caller must not hold it. at() throws for an event that
    // has not come, so wait for it first.
    static FilterBlockEvent eventAt(EventInbox& inbox, std::size_t index) {
        std::lock_guard guard(inbox.mutex);
        return filterBlockEventFromJson(parseMessage(inbox.events.at(index)[0].get<std::string>()));
    }

    test::LogCapture logs;
    test::TempDirectory temp;
    // Lets a test stop a build midway and so keep one push in progress for as long as it needs.
    test::SlowBuilder builder;
    RuleCache cache{temp.path() / "filter", builder.builder()};
    ipc::IoThreadPool pool{2};
    FilterListener listener{pool.executor(), cache};
    // Reports root until a test sets another peer. The tests keep this pointer to change the peer
    // after the server was made.
    std::shared_ptr<test::FakePeerInspector> inspector =
        std::make_shared<test::FakePeerInspector>(test::peerWithUid(0));
    std::unique_ptr<ipc::Server> server;
    // Held by pointer, so the references connect() returned stay valid when the vector grows.
    std::vector<std::unique_ptr<ipc::Client>> clients;
    BlockPlan plan = test::planBlocking({"blocked.example"});
};

// Each selector the listener answers is in the filter's protocol table and
// each one in the table is answered; the service and the app send it no
// events.
TEST_F(FilterListenerTest, AnswersExactlyTheSelectorsOfItsProtocol) {
    // Sorted because callSelectors() is compared as a whole, in sorted order; an equal vector
    // rules out both a missing selector and an extra one.
    std::vector<std::string> table;
    for (const auto& selector : kestrandFilterProtocol().selectors) table.emplace_back(selector.name);
    std::sort(table.begin(), table.end());
    EXPECT_EQ(server->callSelectors(), table);
    EXPECT_TRUE(server->eventSelectors().empty());
}

// Follows a plan in and out again: taken at revision 6, pushed once more at 7, then read back and
// compared. The provider's state is taken anew for each reply, so setRunning() between the pushes
// turns notStarted into running.
TEST_F(FilterListenerTest, RootPushesAndReadsThePlan) {
    auto& daemon = connect(0);
    auto pushed = call(daemon, selectors::updateWithPlan, pushArgs(plan, 6));
    // A push is answered by two values, whether it was taken and a text. Root's text is a push
    // reply in JSON, while another account gets a plain sentence.
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0], true);
    auto reply = filterPushReplyFromJson(parseMessage(pushed[1].get<std::string>()));
    EXPECT_EQ(reply.heldRevision, 6);
    EXPECT_EQ(reply.refusal, std::nullopt);
    EXPECT_EQ(reply.provider, FilterPushReply::Provider::notStarted);

    listener.setRunning();
    auto again = call(daemon, selectors::updateWithPlan, pushArgs(plan, 7));
    EXPECT_EQ(filterPushReplyFromJson(parseMessage(again[1].get<std::string>())).provider,
              FilterPushReply::Provider::running);

    // A read is answered by the plan's text and null, or by null and a reason.
    auto read = call(daemon, selectors::readPlanWithReply);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[1].is_null());
    EXPECT_EQ(blockPlanFromJson(parseMessage(read[0].get<std::string>()), DateForm::number), plan);
}

// A push is taken off its connection's strand, one at a time in the order
// the pushes came. While one is built, its connection's read and
// subscription and another connection's read are answered from the plan in
// force, and another account's push is refused at once; the later pushes,
// one of them the plan in force again (which alone would take no time), are
// answered only after it, in order, each with its own revision.
TEST_F(FilterListenerTest, PushesAreTakenInOrderWhileReadsAnswerFromThePlanInForce) {
    // Two connections of root show that the order holds across connections and not just within
    // one. The third, of another account, shows that a refusal does not wait in the queue.
    auto& daemon = connect(0);
    auto& second = connect(0);
    auto& app = connect(1000);
    const BlockPlan inForce = plan;
    const BlockPlan held = test::planBlocking({"held.example"});
    const BlockPlan last = test::planBlocking({"last.example"});
    // Goes through while the builder is open, so that a plan at revision 1 is in force for the
    // later reads to answer from.
    ASSERT_EQ(call(daemon, selectors::updateWithPlan, pushArgs(inForce, 1))[0], true);

    // Callbacks write the answers and the test thread reads them, hence the lock. The vector keeps
    // the order of arrival, which is what this test is after.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::int64_t, Json>> answers;
    // Unlike call(), returns without waiting, so several pushes can be under way at once. The
    // revision is captured by value because the parameter is gone by the time the callback runs.
    auto pushAsync = [&](ipc::Client& client, const BlockPlan& pushed, std::int64_t revision) {
        client.call(selectors::updateWithPlan, pushArgs(pushed, revision), std::chrono::milliseconds(20000),
                    [&, revision](ipc::CallResult result) {
                        std::lock_guard guard(mutex);
                        // A failed call is recorded as null, which the check for an array further
                        // down then reports together with its revision.
                        answers.emplace_back(revision, result.ok() ? result.values() : Json());
                        changed.notify_all();
                    });
    };
    auto answerCount = [&] {
        std::lock_guard guard(mutex);
        return answers.size();
    };

    builder.shut();
    pushAsync(daemon, held, 2);
    // Makes sure that push 2 is really inside its build before anything else is sent. Otherwise
    // the reads could be answered before it had begun and would show nothing.
    ASSERT_TRUE(builder.holdsABuild());
    pushAsync(daemon, inForce, 3);
    // Answered after the push before it was handed over, on the same strand.
    auto read = call(daemon, selectors::readPlanWithReply);
    ASSERT_TRUE(read[0].is_string()) << read;
    EXPECT_EQ(blockPlanFromJson(parseMessage(read[0].get<std::string>()), DateForm::number), inForce);
    EXPECT_EQ(call(daemon, selectors::subscribeWithReply), Json::array());
    // The read that follows on this connection is answered only after push 4 was handed over, so 4
    // is known to be waiting behind 2 and 3 before the builder opens.
    pushAsync(second, last, 4);
    read = call(second, selectors::readPlanWithReply);
    ASSERT_TRUE(read[0].is_string()) << read;
    EXPECT_EQ(blockPlanFromJson(parseMessage(read[0].get<std::string>()), DateForm::number), inForce);
    // Answered while the build is still held, so the check of the account comes before the queue.
    // Revision 99 would show in the cache if this push got through.
    EXPECT_EQ(call(app, selectors::updateWithPlan, pushArgs(last, 99)),
              Json::array({false, "Only the Kestrand daemon can change the plan."}));
    EXPECT_EQ(answerCount(), 0u) << "a push was answered before the one held";
    // Still the first push's revision: one that is being built does not count as held yet.
    EXPECT_EQ(cache.revision(), 1);

    builder.open();
    {
        // The loop below reads `answers` without the lock. It can, because all three callbacks
        // have added their entry once this wait succeeds, and no further push is sent.
        std::unique_lock guard(mutex);
        ASSERT_TRUE(changed.wait_for(guard, patience, [&] { return answers.size() == 3; }));
    }
    std::vector<std::int64_t> order;
    for (const auto& [revision, values] : answers) {
        order.push_back(revision);
        ASSERT_TRUE(values.is_array() && values.size() == 2) << revision << ": " << values;
        EXPECT_EQ(values[0], true) << revision;
        // Each reply names the revision of its own push, not the newest: push 2 is told 2 although
        // 3 and 4 are already waiting.
        EXPECT_EQ(filterPushReplyFromJson(parseMessage(values[1].get<std::string>())).heldRevision, revision);
    }
    EXPECT_EQ(order, (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(cache.planCopy(), last);
    EXPECT_EQ(cache.revision(), 4);
    // Asks the rules as well as the stored plan, so the last push is seen to have taken effect and
    // not just to have been kept.
    EXPECT_TRUE(cache.blocked(ClockReading::current())->matchingDomain("last.example").has_value());
}

TEST_F(FilterListenerTest, OthersGetTheRefusalTexts) {
    auto& app = connect(1000);
    EXPECT_EQ(call(app, selectors::updateWithPlan, pushArgs(plan, 1)),
              Json::array({false, "Only the Kestrand daemon can change the plan."}));
    EXPECT_EQ(call(app, selectors::readPlanWithReply),
              Json::array({nullptr, "Only the Kestrand daemon can read the plan."}));
    // The refused push has left nothing behind: the check of the account comes before the cache is
    // touched.
    EXPECT_FALSE(cache.holdsCopy());
}

// Makes 300 refused calls, two in each round, and bounds the log lines they leave. The calls
// themselves are all answered, since call() throws when a reply is missing; only the log is held
// back.
TEST_F(FilterListenerTest, RefusedCallsAreHeldToTheCallersShareOfLines) {
    auto& nobody = connect(65534);
    const int calls = 150;
    for (int i = 0; i < calls; ++i) {
        call(nobody, selectors::readPlanWithReply);
        call(nobody, selectors::updateWithPlan, pushArgs(plan, 1));
    }
    // Added up because the share belongs to the account, not to one message: two kinds of refusal
    // do not earn twice the lines.
    const auto refusals = logs.count(LogLevel::error, "A client that is not root tries to read the plan.") +
                          logs.count(LogLevel::error, "A client that is not root tries to change the plan.");
    EXPECT_GT(refusals, 0);
    EXPECT_LE(refusals, static_cast<int>(ipc::PeerLineLimits{}.lines)) << "of " << 2 * calls << " refused calls";
    // Root's lines are its own share's.
    auto& daemon = connect(0);
    // An unfinished JSON text forces an error line on root's side, after the other account's 300
    // calls, and that line must still be written.
    EXPECT_EQ(call(daemon, selectors::updateWithPlan, Json::array({"{"}))[0], false);
    EXPECT_TRUE(logs.containsPrefix(LogLevel::error, "The filter cannot take the plan: "));
}

TEST_F(FilterListenerTest, PushWithoutDataIsRefusedNotDropped) {
    auto& daemon = connect(0);
    // No argument, an argument that is not a string, and a string that is not JSON. Each needs an
    // answer in the usual form, as a push dropped in silence would leave its sender waiting; here
    // call() would throw.
    for (auto args : {Json::array(), Json::array({42}), Json::array({"{"})}) {
        auto answer = call(daemon, selectors::updateWithPlan, args);
        EXPECT_EQ(answer[0], false) << args;
        auto reply = filterPushReplyFromJson(parseMessage(answer[1].get<std::string>()));
        EXPECT_TRUE(reply.refusal.has_value()) << args;
    }
}

// The limit goes by host. The www drop at 10 s is sent, the one at 10.5 s falls within the same
// second and is swallowed, and cdn at 10.5 s is another host and is sent, which makes two events
// for each subscription.
TEST_F(FilterListenerTest, SubscribersHearLimitedDropsUntilTheyLeave) {
    EventInbox daemonInbox, appInbox;
    auto& daemon = connect(0, &daemonInbox);
    auto& app = connect(1000, &appInbox);
    EXPECT_EQ(call(daemon, selectors::subscribeWithReply), Json::array());
    EXPECT_EQ(call(app, selectors::subscribeWithReply), Json::array());
    // A second subscription on the same connection is not merged with the first: it counts on its
    // own and brings each event again.
    EXPECT_EQ(call(app, selectors::subscribeWithReply), Json::array());
    EXPECT_EQ(listener.subscriptionCount(), 3u);

    listener.report(drop("www.blocked.example", 10));
    listener.report(drop("www.blocked.example", 10.5));  // within the second: neither sent nor logged
    listener.report(drop("cdn.blocked.example", 10.5));
    ASSERT_TRUE(daemonInbox.waitFor(2));
    ASSERT_TRUE(appInbox.waitFor(4)) << "subscribed twice, told twice";
    {
        // Locked by hand for direct access, so eventAt(), which takes the same mutex, cannot be
        // used inside this block.
        std::lock_guard guard(daemonInbox.mutex);
        auto event = filterBlockEventFromJson(parseMessage(daemonInbox.events[0][0].get<std::string>()));
        EXPECT_EQ(event, (FilterBlockEvent{"www.blocked.example", "/usr/bin/firefox"}));
    }
    // One line for www although it was reported twice. The lines are waited for, since an event's
    // arrival does not prove that its line has been written.
    EXPECT_TRUE(eventually([&] {
        return logs.count(LogLevel::info, "Drops www.blocked.example (blocked.example) from /usr/bin/firefox.") == 1 &&
               logs.count(LogLevel::info, "Drops cdn.blocked.example (blocked.example) from /usr/bin/firefox.") == 1;
    }));

    // Closing the connection ends both of its subscriptions, so the count goes from three to one
    // without a call to unsubscribe.
    app.close();
    ASSERT_TRUE(eventually([&] { return listener.subscriptionCount() == 1; }));
    // A full second after the drop sent at 10 s, so this one is sent again. The swallowed drop at
    // 10.5 s has not started the second anew; if it had, 11 s would still be too early.
    listener.report(drop("www.blocked.example", 11));
    ASSERT_TRUE(daemonInbox.waitFor(3));
    EXPECT_EQ(appInbox.size(), 4u);
    EXPECT_EQ(daemonInbox.size(), 3u);
}

// Root gets all four drops, uid 1000 its two and uid 65534 its one. A drop whose user is unknown
// belongs to no account, so it goes to root alone.
TEST_F(FilterListenerTest, AnAccountHearsOnlyOfItsOwnDropsAndRootOfAll) {
    EventInbox rootInbox, personInbox, nobodyInbox;
    auto& daemon = connect(0, &rootInbox);
    auto& person = connect(1000, &personInbox);
    auto& nobody = connect(65534, &nobodyInbox);
    for (auto* client : {&daemon, &person, &nobody})
        EXPECT_EQ(call(*client, selectors::subscribeWithReply), Json::array());

    // The drops all carry the same time, but their hosts differ, so the limit holds none of them
    // back and a missing event can only be due to the account.
    listener.report(drop("person.blocked.example", 1, 1000));
    listener.report(drop("unknown.blocked.example", 1, std::nullopt));
    listener.report(drop("nobody.blocked.example", 1, 65534));
    // Each connection sends in order: once an account has its last drop,
    // it would have had the others' before it, had they been sent to it.
    listener.report(drop("person-last.blocked.example", 1, 1000));

    ASSERT_TRUE(rootInbox.waitFor(4));
    ASSERT_TRUE(personInbox.waitFor(2));
    ASSERT_TRUE(nobodyInbox.waitFor(1));
    EXPECT_EQ(eventAt(rootInbox, 1).host, "unknown.blocked.example");
    EXPECT_EQ(eventAt(rootInbox, 2).host, "nobody.blocked.example");
    EXPECT_EQ(eventAt(personInbox, 0), (FilterBlockEvent{"person.blocked.example", "/usr/bin/firefox"}));
    EXPECT_EQ(eventAt(personInbox, 1).host, "person-last.blocked.example");
    EXPECT_EQ(eventAt(nobodyInbox, 0).host, "nobody.blocked.example");
    // Nobody's own drop came after the person's two first ones.
    EXPECT_EQ(nobodyInbox.size(), 1u);
}

TEST_F(FilterListenerTest, SubscriberThatStopsReadingIsClosedAndForgotten) {
    // A raw peer that greets, subscribes and then never reads again.
    int fds[2];
    // Raw descriptors, because an ipc::Client would go on reading and the socket would not fill
    // up.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    asio::local::stream_protocol::socket theirs(pool.executor());
    // The asio socket owns this descriptor from here on and closes it, so the test closes only
    // fds[0].
    theirs.assign(asio::local::stream_protocol(), fds[1]);
    inspector->setPeer(test::peerWithUid(1000));
    server->serve(std::move(theirs));
    auto frames = ipc::FrameCodec::encode(ipc::Envelope::hello(std::string(kestrandFilterProtocol().name)).encode()) +
                  ipc::FrameCodec::encode(ipc::Envelope::call(1, selectors::subscribeWithReply, Json::array()).encode());
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE,
    // which would end the whole test program.
    ASSERT_EQ(::send(fds[0], frames.data(), frames.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frames.size()));
    ASSERT_TRUE(eventually([&] { return listener.subscriptionCount() == 1; }));

    // Distinct hosts pass the limit; their events fill the socket and then
    // the connection's bounded queue.
    // Reported until the connection gives up (bounded in time, not in
    // count: on a loaded machine the deliveries lag behind the reports).
    std::string padding(1000, 'x');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; listener.subscriptionCount() == 1 && std::chrono::steady_clock::now() < deadline; ++i) {
        // The index makes each host new to the limit, so the same second can be used throughout.
        // The padding adds 1000 bytes to each host, so the buffers fill in fewer rounds.
        listener.report(drop(padding + std::to_string(i) + ".blocked.example", 1));
        // Let the listener's queue catch up now and then, so that the
        // reports do not all wait unsent in its strand.
        if (i % 1000 == 999) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loop may have ended at its deadline with deliveries still under way, so the count is
    // given one more wait.
    EXPECT_TRUE(eventually([&] { return listener.subscriptionCount() == 0; }));
    ::close(fds[0]);
}

// The filter's socket serves other accounts only their subscription: a
// frame of theirs larger than an account's own room breaks their stream
// at its length, while root's push of that size is read and answered.
TEST_F(FilterListenerTest, OnlyRootSendsLargeFrames) {
    // 20 << 20 is 20971520 bytes, above the 16777212 that the log names as the limit for the other
    // accounts. The text is no plan, so root is refused too, but by a reply that can only follow a
    // frame read to its end.
    const std::string pushText = ipc::Envelope::call(1, selectors::updateWithPlan,
                                                     Json::array({std::string(20 << 20, 'x')})).encode();
    const struct {
        uid_t uid;
        bool answered;
    } cases[] = {{0, true}, {1000, false}, {65534, false}};
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        asio::local::stream_protocol::socket theirs(pool.executor());
        theirs.assign(asio::local::stream_protocol(), fds[1]);
        inspector->setPeer(test::peerWithUid(c.uid));
        server->serve(std::move(theirs));
        const std::string frames =
            ipc::FrameCodec::encode(ipc::Envelope::hello(std::string(kestrandFilterProtocol().name)).encode()) +
            ipc::FrameCodec::encode(pushText);
        // Sent from a thread of its own: a refused peer's socket is closed
        // while its frame is still on the way.
        std::thread sender([&] { ::send(fds[0], frames.data(), frames.size(), MSG_NOSIGNAL); });
        ipc::FrameCodec codec;
        std::vector<ipc::Envelope> received;
        char buffer[65536];
        for (;;) {
            pollfd ready{fds[0], POLLIN, 0};
            // Bounds the wait: recv() alone would block for good if the filter did neither.
            ASSERT_EQ(::poll(&ready, 1, 20000), 1) << c.uid << ": the filter neither answers nor closes";
            const ssize_t n = ::recv(fds[0], buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset. Either way
            // nothing more comes from the filter.
            if (n <= 0) break;
            // One read can end in the middle of a frame or hold several, so the codec collects the
            // bytes and complete payloads are taken until none is left.
            codec.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            while (auto payload = codec.next()) received.push_back(ipc::Envelope::parse(*payload));
            // Welcome and reply are all that root's case waits for. The other accounts get the
            // welcome alone, and their loop ends at the close.
            if (received.size() == 2) break;
        }
        ::shutdown(fds[0], SHUT_RDWR);
        // The shutdown before this wakes a send() that is still blocked on a full buffer, so the
        // join does not wait for a reader that is gone.
        sender.join();
        ::close(fds[0]);
        ASSERT_GE(received.size(), 1u) << c.uid << ": not welcomed";
        EXPECT_EQ(received[0].kind, ipc::Envelope::Kind::welcome) << c.uid;
        ASSERT_EQ(received.size(), c.answered ? 2u : 1u) << c.uid;
        if (c.answered) {
            EXPECT_EQ(received[1].kind, ipc::Envelope::Kind::reply);
            EXPECT_EQ(received[1].values[0], false) << "junk is refused, but read whole";
        }
    }
    const auto refusals = [&] {
        const auto records = logs.records();
        return std::count_if(records.begin(), records.end(), [](const auto& record) {
            return record.level == LogLevel::error &&
                   record.message.find("over the limit of 16777212 bytes") != std::string::npos;
        });
    };
    // One line for uid 1000, one for 65534 and none for root. The count is polled because a line
    // may be written after the peer has seen its socket close.
    EXPECT_TRUE(eventually([&] { return refusals() == 2; })) << refusals();
}

// As on the service's socket, a welcomed connection that neither calls nor
// subscribes is closed once it has been silent for the idle time; a
// subscriber waits for drops as long as it likes.
TEST_F(FilterListenerTest, ASilentConnectionIsClosedAndASubscriberStays) {
    // The new server, with an idle time of 300 ms, takes the old one's place in the member, so
    // connect() and TearDown() work on it without a change.
    server->stop();
    server = listener.makeServer(pool.executor(), ipc::PeerRequirement::any(), inspector, std::chrono::milliseconds(300));
    EventInbox inbox;
    auto& silent = connect(1000);
    auto& subscriber = connect(1000, &inbox);
    EXPECT_EQ(call(subscriber, selectors::subscribeWithReply), Json::array());
    // Shows that the connection worked before it fell silent. Having called once does not exempt
    // it from the idle time.
    EXPECT_EQ(call(silent, selectors::readPlanWithReply)[1], "Only the Kestrand daemon can read the plan.");
    EXPECT_TRUE(eventually([&] { return !silent.isOpen(); }));
    // Three times the idle time: a subscriber held to the same rule would have been closed by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_TRUE(subscriber.isOpen());
    // An open socket is not enough; the event shows that the subscription itself has lasted.
    listener.report(drop("www.blocked.example", 1));
    EXPECT_TRUE(inbox.waitFor(1));
}

TEST_F(FilterListenerTest, TeamOnlyRefusesOtherPrograms) {
    auto strict = listener.makeServer(pool.executor(), ipc::PeerRequirement::teamOnly("/opt/kestrand"), inspector);
    // The peer is root, but its program lies outside /opt/kestrand: uid 0 alone does not meet this
    // requirement.
    inspector->setPeer(test::peerWithUid(0, "/usr/bin/python3"));
    asio::local::stream_protocol::socket ours(pool.executor()), theirs(pool.executor());
    asio::local::connect_pair(ours, theirs);
    strict->serve(std::move(theirs));
    // Made without connect(), because the test needs the reason that is handed to onClosed.
    auto closed = std::make_shared<std::promise<ipc::CallError>>();
    ipc::ClientOptions options;
    options.protocol = std::string(kestrandFilterProtocol().name);
    // A promise can be set only once, so this relies on the client reporting its close a single
    // time.
    options.onClosed = [closed](const ipc::CallError& e) { closed->set_value(e); };
    ipc::Client client(pool.executor(), std::move(options));
    client.connect(std::move(ours));
    auto future = closed->get_future();
    ASSERT_EQ(future.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(future.get().code, ipc::CallError::refused);
    // TearDown() knows only the fixture's server, so this one is stopped here.
    strict->stop();
}

}  // namespace
}  // namespace kestrand
