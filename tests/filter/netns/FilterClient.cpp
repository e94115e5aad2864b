/*
 * Turns the asynchronous calls of an ipc::Client into answers that a test can wait for. A request
 * goes out through the client, and its callback fulfils a promise whose future the caller waits
 * on, either inside the method or later, as with a push in the background. Drop reports take
 * another path: the event callback parses them and appends them to a list under a mutex, and a
 * condition variable wakes whoever waits for a certain number. A test subscribes before it expects
 * such reports.
 */
#include "tests/filter/netns/FilterClient.h"

#include <future>
#include <stdexcept>

#include "messages/FilterPlanPush.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "platform/Uuid.h"

namespace kestrand::test {

namespace {

// Bounds the calls that wait for their answer here. Waiting on the future has no limit of its own,
// so the client's timeout is what ends it.
constexpr auto callTimeout = std::chrono::seconds(5);

}  // namespace

FilterClient::FilterClient(const std::string& socketPath) {
    ipc::ClientOptions options;
    options.socketPath = socketPath;
    options.protocol = std::string(kestrandFilterProtocol().name);
    // Set before connect(), so that no event can arrive without a handler. Events of another
    // selector, or without a text as first argument, are passed over.
    options.onEvent = [this](const std::string& selector, const ipc::Json& args) {
        if (selector != selectors::didBlockWithEvent || !args.is_array() || args.empty() || !args[0].is_string()) return;
        try {
            auto event = filterBlockEventFromJson(parseMessage(args[0].get<std::string>()));
            std::lock_guard guard(mutex_);
            events_.push_back(std::move(event));
        } catch (const std::exception&) {
            return;  // an event the test cannot read counts as none
        }
        // The guard ended with the try block, so a woken waiter can take the mutex at once.
        changed_.notify_all();
    };
    client_ = std::make_unique<ipc::Client>(pool_.executor(), std::move(options));
    client_->connect();
}

FilterClient::~FilterClient() {
    // The client goes first, while what its callback uses still exists. The members' own order
    // would destroy events_, changed_ and mutex_ before it.
    client_.reset();
    pool_.stop();
}

ipc::CallResult FilterClient::call(const std::string& selector, ipc::Json args) {
    std::promise<ipc::CallResult> answer;
    auto future = answer.get_future();
    // The callback holds a reference to a promise on this stack, which is valid only because get()
    // below keeps the function from returning before the answer.
    client_->call(selector, std::move(args), std::chrono::duration_cast<std::chrono::milliseconds>(callTimeout),
                  [&answer](ipc::CallResult result) { answer.set_value(std::move(result)); });
    return future.get();
}

FilterClient::PushAnswer FilterClient::push(const BlockPlan& plan, std::int64_t revision) {
    return pushInBackground(plan, revision, callTimeout).get();
}

std::future<FilterClient::PushAnswer> FilterClient::pushInBackground(const BlockPlan& plan, std::int64_t revision,
                                                                    std::chrono::milliseconds timeout) {
    auto text = messageText(toJson(FilterPlanPush{revision, plan}, DateForm::number));
    // Shared with the callback, since this function returns before the answer comes.
    auto answer = std::make_shared<std::promise<PushAnswer>>();
    auto future = answer->get_future();
    client_->call(selectors::updateWithPlan, ipc::Json::array({std::move(text)}), timeout,
                  [answer](ipc::CallResult result) {
                      if (!result.ok()) return answer->set_value(PushAnswer{false, result.error().message});
                      const auto& values = result.values();
                      // A reply is a boolean and a text, such as [false, "reason"]. Another shape
                      // counts as a failed push and shows what came; a second value that is no
                      // string gives an empty text.
                      if (!values.is_array() || values.size() != 2 || !values[0].is_boolean())
                          return answer->set_value(PushAnswer{false, "unexpected reply " + values.dump()});
                      answer->set_value(
                          PushAnswer{values[0].get<bool>(), values[1].is_string() ? values[1].get<std::string>() : ""});
                  });
    return future;
}

std::optional<BlockPlan> FilterClient::readPlan() {
    auto result = call(selectors::readPlanWithReply, ipc::Json::array());
    if (!result.ok()) return std::nullopt;
    const auto& values = result.values();
    if (!values.is_array() || values.empty() || !values[0].is_string()) return std::nullopt;
    return blockPlanFromJson(parseMessage(values[0].get<std::string>()), DateForm::number);
}

void FilterClient::subscribe() {
    auto result = call(selectors::subscribeWithReply, ipc::Json::array());
    if (!result.ok()) throw std::runtime_error("The filter refuses the subscription: " + result.error().message);
}

std::vector<FilterBlockEvent> FilterClient::events(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Also returns when the time is up, perhaps with fewer than `count`, so callers check the
    // size. Events are never removed: `count` is the total since the connection began, not the
    // number of new ones.
    changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_;
}

BlockPlan FilterClient::foreverBlocking(std::vector<std::string> hosts) {
    PlannedBlock block;
    block.id = Uuid::random();
    block.name = "Forever";
    // A minute in the past, so that the block is already running when the filter gets it.
    block.start = Date::now().adding(-60);
    block.hosts = std::move(hosts);
    BlockPlan plan;
    plan.blocks.push_back(std::move(block));
    return plan;
}

}  // namespace kestrand::test
