#include "filter/FilterListener.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "messages/FilterBlockEvent.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"

namespace kestrand {

namespace {

// The argument of a data call, or empty text when the caller sent none;
// empty text is refused by the decoder like any other undecodable push.
std::string dataArgument(const ipc::Json& args) {
    if (args.is_array() && !args.empty() && args[0].is_string()) return args[0].get<std::string>();
    return {};
}

ipc::Json optionalText(const std::optional<std::string>& text) {
    return text ? ipc::Json(*text) : ipc::Json(nullptr);
}

// The call's lines, held to its caller's account's share like the lines
// about its connection.
FilterService::Lines linesOf(const ipc::Reply& reply) {
    return [connection = reply.connection()](LogLevel level, std::string_view line) {
        if (connection) connection->logLine(level, line);
    };
}

}  // namespace

FilterListener::FilterListener(asio::any_io_executor executor, RuleCache& cache, MonotonicTime createdAt)
    : queue_(asio::make_strand(executor)),
      cache_(cache),
      service_(cache, [this](std::optional<std::string> refusal) { return pushReply(std::move(refusal)); }),
      state_(createdAt) {}

void FilterListener::attach(ipc::Server& server) {
    server.handle(selectors::updateWithPlan, [this](const ipc::Json& args, ipc::Reply reply) { handleUpdate(args, std::move(reply)); });
    server.handle(selectors::readPlanWithReply, [this](const ipc::Json&, ipc::Reply reply) { handleReadPlan(std::move(reply)); });
    server.handle(selectors::subscribeWithReply, [this](const ipc::Json&, ipc::Reply reply) { handleSubscribe(std::move(reply)); });
    server.onOpened([this](const auto& connection) { connectionOpened(connection); });
    server.onClosed([this](const auto& connection) { connectionClosed(connection); });
}

std::unique_ptr<ipc::Server> FilterListener::makeServer(asio::any_io_executor executor,
                                                        ipc::PeerRequirement requirement,
                                                        std::shared_ptr<ipc::PeerInspector> inspector,
                                                        std::chrono::milliseconds idle) {
    ipc::ServerOptions options;
    options.limits = connectionLimits();
    options.logCategory = "filter";
    options.inspector = std::move(inspector);
    options.idleTimeout = idle;
    // Only root (the service) sends the filter large frames; every other
    // account only subscribes, so a larger frame of theirs breaks its
    // stream, and none holds room or a thread that the service's push needs.
    options.budget.largeFramesAtOnce = 0;
    auto server = std::make_unique<ipc::Server>(std::move(executor), std::string(kestrandFilterProtocol().name),
                                                std::move(requirement), std::move(options));
    attach(*server);
    return server;
}

void FilterListener::handleUpdate(const ipc::Json& args, ipc::Reply reply) {
    // Refused here, before its argument is looked at: no other account's
    // call ever waits for, or adds to, the work of the push thread.
    if (!FilterService::isRoot(reply.peer())) {
        takeUpdate({}, reply);
        return;
    }
    asio::post(pushThread_.executor(),
               [this, data = dataArgument(args), reply = std::move(reply)]() mutable { takeUpdate(data, reply); });
}

void FilterListener::takeUpdate(std::string_view data, ipc::Reply& reply) {
    auto answer = service_.updateWithPlan(reply.peer(), data, ClockReading::current(), linesOf(reply));
    reply.send(ipc::Json::array({answer.ok, optionalText(answer.text)}));
}

void FilterListener::handleReadPlan(ipc::Reply reply) {
    auto answer = service_.readPlan(reply.peer(), linesOf(reply));
    reply.send(ipc::Json::array({optionalText(answer.data), optionalText(answer.error)}));
}

void FilterListener::handleSubscribe(ipc::Reply reply) {
    // Before the reply, so that a drop after the caller's reply reaches it.
    // The account is the one the peer check read at accept, never a fresh
    // look at the process.
    if (const auto& connection = reply.connection()) {
        // A subscriber waits for drops, silent for as long as it likes.
        connection->keepWhileSilent();
        std::lock_guard guard(mutex_);
        state_.subscribe(connection->number(), connection->peer().uid);
        connections_[connection->number()] = connection;
    }
    reply.send(ipc::Json::array());
}

void FilterListener::connectionOpened(const std::shared_ptr<ipc::ServerConnection>& connection) {
    // Within the account's share of lines: a flood of connections leaves a
    // count, not a line each.
    connection->logLine(LogLevel::notice, fmt::format("A connection arrives from process {}.", connection->peer().pid));
}

void FilterListener::connectionClosed(const std::shared_ptr<ipc::ServerConnection>& connection) {
    std::lock_guard guard(mutex_);
    state_.removeSubscriber(connection->number());
    connections_.erase(connection->number());
}

void FilterListener::setRunning() {
    std::lock_guard guard(mutex_);
    state_.setProvider(FilterPushReply::Provider::running);
}

void FilterListener::setStopped() {
    std::lock_guard guard(mutex_);
    state_.setProvider(FilterPushReply::Provider::stopped);
}

FilterPushReply FilterListener::pushReply(std::optional<std::string> refusal) const {
    // The cache's lock is taken and let go before ours: code that holds the
    // cache's lock never waits for the listener.
    auto heldRevision = cache_.revision();
    std::lock_guard guard(mutex_);
    return state_.pushReply(std::move(refusal), heldRevision, ClockReading::current().monotonic);
}

std::size_t FilterListener::subscriptionCount() const {
    std::lock_guard guard(mutex_);
    return state_.observers().size();
}

void FilterListener::report(DropReport drop) {
    asio::post(queue_, [this, drop = std::move(drop)] { deliver(drop); });
}

void FilterListener::deliver(const DropReport& drop) {
    FilterListenerState::Delivery delivery;
    std::vector<std::shared_ptr<ipc::ServerConnection>> recipients;
    {
        std::lock_guard guard(mutex_);
        delivery = state_.handleDrop(drop);
        for (auto id : delivery.recipients) {
            auto found = connections_.find(id);
            if (found == connections_.end()) continue;
            if (auto connection = found->second.lock()) recipients.push_back(std::move(connection));
        }
    }
    if (delivery.countLine) log_.notice("{}", *delivery.countLine);
    if (delivery.logLine) log_.info("{}", *delivery.logLine);
    if (!delivery.event || recipients.empty()) return;
    // Reports are fire-and-forget: a failed encoding or a closed subscriber
    // loses this one report and nothing else.
    std::string text;
    try {
        text = messageText(toJson(*delivery.event));
    } catch (const std::exception&) {
        return;
    }
    auto args = ipc::Json::array({text});
    for (const auto& connection : recipients) connection->sendEvent(selectors::didBlockWithEvent, args);
}

}  // namespace kestrand
