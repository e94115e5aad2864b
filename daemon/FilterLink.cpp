#include "daemon/FilterLink.h"

#include "platform/Precondition.h"

#include <algorithm>

#include "daemon/FilterHealthJudge.h"
#include "messages/FilterPlanPush.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "plan/PlanText.h"
#include "platform/JsonText.h"

namespace kestrand {

namespace {

// The optional text at values[index]: a string, or null / missing.
// Anything else makes the answer unreadable.
bool readOptionalText(const ipc::Json& values, std::size_t index, std::optional<std::string>& text) {
    if (index >= values.size() || values[index].is_null()) return true;
    if (!values[index].is_string()) return false;
    text = values[index].get<std::string>();
    return true;
}

}  // namespace

FilterLink::FilterLink(PlanQueue queue, FilterTransport& transport, Clock clock,
                       std::chrono::milliseconds readTimeLimit, std::chrono::milliseconds firstRetry)
    : queue_(std::move(queue)),
      transport_(transport),
      clock_(std::move(clock)),
      readTimeLimit_(readTimeLimit),
      firstRetry_(firstRetry) {}

FilterLink::~FilterLink() {
    alive_.reset();
    if (connection_) connection_->close();
}

FilterLink::Poster FilterLink::poster() const { return Poster{queue_, alive_}; }

void FilterLink::Poster::operator()(std::function<void()> work) const {
    // Runs on the plan queue, where the link is destroyed too, so the
    // check cannot race with its destruction.
    asio::post(queue, [alive = alive, work = std::move(work)] {
        if (alive.expired()) return;
        work();
    });
}

FilterLink::ConnectionPtr FilterLink::currentConnection() {
    if (connection_) return connection_;
    // The handlers hold the link weakly: they reach it only through the
    // plan queue, and only while it exists.
    auto holder = std::make_shared<std::weak_ptr<FilterTransport::Connection>>();
    FilterTransport::Handlers handlers;
    handlers.onEvent = [this, post = poster()](const std::string& selector, const ipc::Json& args) {
        post([this, selector, args] { handleEvent(selector, args); });
    };
    handlers.onClosed = [this, post = poster(), holder](const ipc::CallError&) {
        post([this, holder] {
            const auto connection = holder->lock();
            if (!connection || connection != connection_) return;
            dropConnection(connection);
            // The filter went away; one that starts again holds its saved
            // copy, which may be older than the plan in force.
            scheduleRetry();
        });
    };
    connection_ = transport_.connect(std::move(handlers));
    *holder = connection_;
    // Every new connection subscribes once; the answer carries nothing.
    connection_->call(selectors::subscribeWithReply, ipc::Json::array(), std::nullopt, [](ipc::CallResult) {});
    return connection_;
}

void FilterLink::dropConnection(ConnectionPtr connection) {
    if (!connection || connection != connection_) return;
    connection_.reset();
    // What went on it gets no answer now.
    underway_.reset();
    connection->close();
}

void FilterLink::push(const BlockPlan& plan, std::int64_t revision) {
    std::string escaped;
    json_text::appendEscaped(escaped, planText(plan, DateForm::number));
    pushEscaped(std::make_shared<const std::string>(std::move(escaped)), revision);
}

void FilterLink::pushEscaped(std::shared_ptr<const std::string> escapedPlan, std::int64_t revision) {
    precondition(isOnQueue(), "FilterLink::push runs on the plan queue");
    precondition(escapedPlan && !escapedPlan->empty() && escapedPlan->back() == '}',
                 "FilterLink::pushEscaped takes the escaped text of a plan's object");
    const Date now = clock_();
    // The push on its way gets the time its size asks for.
    if (underway_ && now.since(underway_->sentAt) >= noAnswerLimit + static_cast<double>(
                                                                         underway_->bytes / pushBytesPerExtraSecond)) {
        log_.notice("The filter gives no reply to a push of the plan.");
        record(FilterPushResult::NoAnswer{}, now);
        dropConnection(connection_);
    }
    latestPlan_ = std::move(escapedPlan);
    latestRevision_ = revision;
    if (underway_) {
        planWaits_ = true;
        return;
    }
    sendLatest(now);
}

std::chrono::milliseconds FilterLink::answerLimitFor(std::size_t bytes) {
    return pushAnswerLimit + std::chrono::seconds(bytes / pushBytesPerExtraSecond);
}

std::optional<Date> FilterLink::unansweredSince() const {
    if (!underway_) return std::nullopt;
    return underway_->sentAt;
}

void FilterLink::sendWaitingPlan() {
    if (!planWaits_ || underway_) return;
    sendLatest(clock_());
}

void FilterLink::sendLatest(Date now) {
    planWaits_ = false;
    const std::shared_ptr<const std::string>& escapedPlan = latestPlan_;
    // The push's one argument is the plan's object with the revision as its
    // last key (filterPlanPushText()), as a JSON string: the kept text up to
    // its closing brace, then the revision.
    std::string after = R"(,\"revision\":)";
    json_text::appendInteger(after, latestRevision_);
    after += "}\"]";
    const std::string_view object(*escapedPlan);
    ipc::WrittenValues args =
        ipc::WrittenValues::around("[\"", escapedPlan, object.substr(0, object.size() - 1), std::move(after));
    const std::uint64_t number = ++latestPush_;
    const ConnectionPtr connection = currentConnection();
    underway_ = Underway{number, escapedPlan->size(), now};
    connection->callWritten(
        selectors::updateWithPlan, std::move(args), answerLimitFor(escapedPlan->size()),
        [this, post = poster(), weakConnection = std::weak_ptr<FilterTransport::Connection>(connection),
         number](ipc::CallResult result) {
            // On the transport's thread: only convert, then hand over.
            if (!result.ok()) {
                post([this, error = result.error(), weakConnection, number] {
                    handleFailedPush(error, weakConnection.lock(), number);
                });
                return;
            }
            const ipc::Json& values = result.values();
            std::optional<std::string> text;
            if (!values.is_array() || values.empty() || !values[0].is_boolean() || !readOptionalText(values, 1, text)) {
                post([this, weakConnection, number] {
                    handleFailedPush({ipc::CallError::replyInvalid, "The filter's answer has an unknown form."},
                                     weakConnection.lock(), number);
                });
                return;
            }
            auto outcome = FilterPushResult::outcomeOfReply(values[0].get<bool>(), text);
            post([this, outcome = std::move(outcome), number] { handleAnswer(outcome, number); });
        });
}

void FilterLink::noteAnswered(std::uint64_t push) {
    if (underway_ && underway_->number == push) underway_.reset();
}

void FilterLink::handleAnswer(const FilterPushResult::Outcome& outcome, std::uint64_t push) {
    if (const auto refusal = FilterPushResult::refusalOf(outcome)) {
        log_.error("The filter refuses the plan: {}", *refusal);
    }
    noteAnswered(push);
    if (push == latestPush_) {
        record(outcome, clock_());
        // The filter answers: whatever it said, it has the latest plan to
        // judge.
        retries_ = 0;
        cancelRetry();
    }
    sendWaitingPlan();
}

void FilterLink::handleFailedPush(const ipc::CallError& error, const ConnectionPtr& connection,
                                  std::uint64_t push) {
    if (error.code == ipc::CallError::timedOut) {
        log_.notice("The filter gives no reply to a push of the plan.");
    } else {
        log_.notice("The filter does not take the plan: {}", error.message);
    }
    noteAnswered(push);
    dropConnection(connection);
    if (push != latestPush_) {
        sendWaitingPlan();
        return;
    }
    record(FilterPushResult::NoAnswer{}, clock_());
    // The retry carries the latest plan, also one that waited.
    planWaits_ = false;
    scheduleRetry();
}

void FilterLink::scheduleRetry() {
    if (!latestPlan_ || pendingRetry_ != 0) return;
    const std::uint64_t number = ++retryNumbers_;
    pendingRetry_ = number;
    auto timer = std::make_shared<asio::steady_timer>(queue_, firstRetry_);
    timer->async_wait([this, alive = std::weak_ptr<int>(alive_), timer, number](const std::error_code& error) {
        if (error || alive.expired()) return;
        retry(number);
    });
}

void FilterLink::cancelRetry() { pendingRetry_ = 0; }

void FilterLink::retry(std::uint64_t number) {
    if (pendingRetry_ != number) return;
    pendingRetry_ = 0;
    // A push still on its way decides by its own answer or failure.
    if (underway_) return;
    ++retries_;
    pushEscaped(latestPlan_, latestRevision_);
}

void FilterLink::record(FilterPushResult::Outcome outcome, Date time) {
    lastResult_ = FilterPushResult::recorded(lastResult_, std::move(outcome), time);
    if (onResult) onResult();
}

FilterHealth FilterLink::health(std::int64_t planRevision, Date now) const {
    return FilterHealthJudge::health(lastResult_, planRevision, now);
}

void FilterLink::readPlan(ReadCompletion completion) {
    precondition(isOnQueue(), "FilterLink::readPlan runs on the plan queue");
    const Uuid id = Uuid::random();
    pendingRead_ = PendingRead{id, std::move(completion)};
    if (!readsUnansweredSince_) readsUnansweredSince_ = clock_();
    const ConnectionPtr connection = currentConnection();
    const std::weak_ptr<FilterTransport::Connection> weakConnection = connection;
    connection->call(selectors::readPlanWithReply, ipc::Json::array(), std::nullopt,
                     [this, post = poster(), weakConnection, id](ipc::CallResult result) {
                         if (!result.ok()) {
                             post([this, weakConnection, id] {
                                 dropConnection(weakConnection.lock());
                                 if (pendingRead_ && pendingRead_->id == id) noteUnansweredRead();
                                 finishRead(id, ReadFailure{noAnswerText});
                             });
                             return;
                         }
                         post([this, values = result.values(), id] { handleReadAnswer(values, id); });
                     });
    auto timer = std::make_shared<asio::steady_timer>(queue_, readTimeLimit_);
    timer->async_wait([this, alive = std::weak_ptr<int>(alive_), timer, weakConnection,
                       id](const std::error_code& error) {
        if (error || alive.expired()) return;
        if (!pendingRead_ || pendingRead_->id != id) return;
        dropConnection(weakConnection.lock());
        noteUnansweredRead();
        finishRead(id, ReadFailure{noAnswerText});
    });
}

void FilterLink::noteUnansweredRead() {
    // Before the first push (the service waits for the copy at start) the
    // reads are all that is heard of the filter: one that stays silent
    // counts as no answer as a silent push would, so its health moves on
    // from unknown to not reachable.
    const Date now = clock_();
    if (!readsUnansweredSince_ || now.since(*readsUnansweredSince_) < noAnswerLimit) return;
    if (!lastResult_ || !std::holds_alternative<FilterPushResult::NoAnswer>(lastResult_->outcome)) {
        log_.notice("The filter gives no reply to a read of its copy.");
    }
    record(FilterPushResult::NoAnswer{}, now);
}

void FilterLink::handleReadAnswer(const ipc::Json& values, const Uuid& id) {
    if (pendingRead_ && pendingRead_->id == id) readsUnansweredSince_.reset();
    std::optional<std::string> data;
    std::optional<std::string> text;
    if (!values.is_array() || !readOptionalText(values, 0, data) || !readOptionalText(values, 1, text)) {
        finishRead(id, ReadFailure{unreadableCopyText});
        return;
    }
    if (data) {
        try {
            finishRead(id, blockPlanFromJson(parseMessage(*data), DateForm::number));
        } catch (const std::exception&) {
            finishRead(id, ReadFailure{unreadableCopyText});
        }
        return;
    }
    finishRead(id, ReadFailure{text ? *text : noCopyText, true});
}

void FilterLink::finishRead(const Uuid& id, ReadResult result) {
    if (!pendingRead_ || pendingRead_->id != id) return;
    auto completion = std::move(pendingRead_->completion);
    pendingRead_.reset();
    if (completion) completion(std::move(result));
}

void FilterLink::handleEvent(const std::string& selector, const ipc::Json& args) {
    if (selector != selectors::didBlockWithEvent) return;
    if (!args.is_array() || args.empty() || !args[0].is_string()) return;
    FilterBlockEvent event;
    try {
        event = filterBlockEventFromJson(parseMessage(args[0].get<std::string>()));
    } catch (const std::exception&) {
        return;  // a report that cannot be read is ignored
    }
    if (onDrop) onDrop(event);
}

}  // namespace kestrand
