/*
 * Handlers for update, read and subscribe calls are registered on an ipc::Server that runs on the
 * pool, while the test scripts and inspects the same state from outside, so one mutex guards it.
 * An update is parsed and recorded before the mode picks its answer. A read answers from the held
 * copy, which a push never changes. Subscribers are held weakly, and sendDrop() sends to those
 * still open.
 */
#include "FakeFilterServer.h"

#include "messages/FilterPlanPush.h"
#include "messages/FilterPushReply.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"

namespace kestrand::test {

FakeFilterServer::FakeFilterServer(std::string socketPath, Mode mode, std::optional<BlockPlan> copy)
    : socketPath_(std::move(socketPath)), mode_(mode), copy_(std::move(copy)) {
    ipc::ServerOptions options;
    options.logCategory = "filter";
    // The queue limit the real filter keeps for each connection, so that a
    // read-back of the largest plan meets the same bound here.
    options.limits = ipc::ConnectionLimits{std::size_t{4} * 1024 * 1024};
    server_ = std::make_unique<ipc::Server>(pool_.executor(), std::string(kestrandFilterProtocol().name),
                                            ipc::PeerRequirement::any(), options);
    server_->handle(selectors::updateWithPlan,
                    [this](const ipc::Json& args, ipc::Reply reply) { handleUpdate(args, std::move(reply)); });
    server_->handle(selectors::readPlanWithReply, [this](const ipc::Json&, ipc::Reply reply) { handleRead(std::move(reply)); });
    server_->handle(selectors::subscribeWithReply, [this](const ipc::Json&, ipc::Reply reply) {
        {
            std::lock_guard guard(mutex_);
            // Entries are not removed or compared, so a connection that subscribes twice counts
            // twice and is sent each drop twice.
            subscribers_.push_back(reply.connection());
        }
        reply.send(ipc::Json::array());
    });
    // Listening comes last, so the first connection already finds the three handlers in place.
    server_->listen(ipc::Listener::bind(pool_.executor(), socketPath_, 0600, "filter"));
}

FakeFilterServer::~FakeFilterServer() { stop(); }

void FakeFilterServer::stop() {
    {
        std::lock_guard guard(mutex_);
        // The destructor calls stop() too, so a second call must do nothing.
        if (stopped_) return;
        stopped_ = true;
    }
    // The mutex is free by now, so a handler still running can take it and finish.
    server_->stop();
    pool_.stop();
    std::lock_guard guard(mutex_);
    // Cleared only after the server and pool have stopped, since a Reply dropped earlier could
    // send the error that silent mode must avoid.
    unanswered_.clear();
}

void FakeFilterServer::setMode(Mode mode) {
    std::lock_guard guard(mutex_);
    // Applies to later calls; replies already held by silent mode stay unanswered.
    mode_ = mode;
}

void FakeFilterServer::setCopy(std::optional<BlockPlan> copy) {
    std::lock_guard guard(mutex_);
    copy_ = std::move(copy);
}

std::vector<FakeFilterServer::Push> FakeFilterServer::pushes() const {
    std::lock_guard guard(mutex_);
    return pushes_;
}

std::size_t FakeFilterServer::readCount() const {
    std::lock_guard guard(mutex_);
    return reads_;
}

std::size_t FakeFilterServer::subscriberCount() const {
    std::lock_guard guard(mutex_);
    std::size_t open = 0;
    for (const auto& weak : subscribers_) {
        if (auto connection = weak.lock(); connection && connection->isOpen()) ++open;
    }
    return open;
}

std::size_t FakeFilterServer::sendDrop(const FilterBlockEvent& event) {
    std::lock_guard guard(mutex_);
    std::size_t reached = 0;
    for (const auto& weak : subscribers_) {
        if (auto connection = weak.lock(); connection && connection->isOpen()) {
            connection->sendEvent(selectors::didBlockWithEvent, ipc::Json::array({messageText(toJson(event))}));
            ++reached;
        }
    }
    return reached;
}

void FakeFilterServer::handleUpdate(const ipc::Json& args, ipc::Reply reply) {
    std::lock_guard guard(mutex_);
    std::optional<std::int64_t> revision;
    try {
        // A missing or non-text first argument throws here as well, and ends in the same catch as
        // bad JSON.
        auto push = filterPlanPushFromJson(parseMessage(args.at(0).get<std::string>()), DateForm::number);
        revision = push.revision;
        // Recorded in refuse and silent mode too, so a test can count pushes that were never
        // accepted.
        pushes_.push_back(Push{push.revision, std::move(push.plan), std::chrono::steady_clock::now()});
    } catch (const std::exception& e) {
        // An unreadable push is answered even in silent mode, and is not recorded.
        reply.send(ipc::Json::array({false, std::string("unreadable push: ") + e.what()}));
        return;
    }
    switch (mode_) {
        case Mode::answer: {
            // Echoes the push's own revision: a push of revision 7 is answered with 7, one without
            // a revision with none.
            const FilterPushReply answer{revision, std::nullopt, FilterPushReply::Provider::running, 100};
            reply.send(ipc::Json::array({true, messageText(toJson(answer))}));
            return;
        }
        case Mode::refuse: {
            const FilterPushReply answer{std::nullopt, "The test refuses it.", FilterPushReply::Provider::running, 100};
            reply.send(ipc::Json::array({false, messageText(toJson(answer))}));
            return;
        }
        case Mode::silent:
            unanswered_.push_back(std::move(reply));
            return;
    }
}

void FakeFilterServer::handleRead(ipc::Reply reply) {
    std::lock_guard guard(mutex_);
    // Counted before the mode is looked at, so unanswered reads count too.
    ++reads_;
    if (mode_ == Mode::silent) {
        unanswered_.push_back(std::move(reply));
        return;
    }
    if (copy_) {
        reply.send(ipc::Json::array({messageText(toJson(*copy_, DateForm::number)), nullptr}));
    } else {
        reply.send(ipc::Json::array({nullptr, "The network filter has no copy of the plan."}));
    }
}

}  // namespace kestrand::test
