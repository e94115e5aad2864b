#pragma once
// The service's link to the network filter: it pushes every plan revision,
// keeps the outcome of the latest push and judges the filter's health from
// it, reads the filter's copy of the plan back when the service has lost
// its own, and hands the filter's drop reports to the plan store.
//
// Lives on the plan queue: every method must be called there, and every
// answer, error, end of connection and drop report is handed back there.
// Only the answer to the latest push counts, and a read that a later read
// replaced never completes, so late or out-of-order answers are harmless.
//
// A connection that ends for any reason (the filter restarted, crashed or
// closed it) is dropped at once, and the next push or read connects again
// and subscribes to drop reports again.
//
// A filter that restarts comes back with its saved copy, which may be older
// than the plan in force. So after a connection ended, or the latest push
// failed or got no answer in time, the link pushes the latest plan again
// soon, without waiting for the store's next look: every second while the
// latest push is unanswered (one small write to a local socket), so a filter
// back after a long outage has the plan within a second. Any answer ends
// the retries.
//
// The filter reads and takes one push at a time, and a large plan takes it
// a while. So only one push is on its way at a time: while it is without
// answer, a new plan is not sent but waits, and only the latest plan that
// waits goes, as soon as an answer (or a failure) comes back. Plans changed
// any number of times over while the filter takes a push cost it one more
// push, not one per change; no push of ours ever queues at the filter behind
// another, so the time a push waits for its answer is the filter's own work
// on it, and only a push (or read) without answer past its time counts as
// no answer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "daemon/FilterPushResult.h"
#include "daemon/FilterTransport.h"
#include "daemon/PlanQueue.h"
#include "messages/FilterBlockEvent.h"
#include "messages/FilterHealth.h"
#include "plan/BlockPlan.h"
#include "platform/Date.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

namespace kestrand {

class FilterLink {
public:
    using Clock = std::function<Date()>;

    struct ReadFailure {
        std::string message;
        // The filter itself answered: it holds no copy, or it will not give
        // it. False when it did not answer, or its copy could not be read.
        bool filterAnswered = false;
        friend bool operator==(const ReadFailure&, const ReadFailure&) = default;
    };
    using ReadResult = std::variant<BlockPlan, ReadFailure>;
    using ReadCompletion = std::function<void(ReadResult)>;

    // The push on its way, still without answer this long after it was
    // sent, counts as no answer at the next push.
    static constexpr double noAnswerLimit = 20.0;  // seconds
    static constexpr std::chrono::milliseconds readTimeout{5000};
    // A push that is still without answer after this counts as no answer.
    static constexpr std::chrono::milliseconds pushAnswerLimit{20000};
    // A large push takes the filter a while to read and take, however
    // steadily it works: its answer may take one more second per this many
    // bytes of plan, beyond either limit above, before it counts as none.
    static constexpr std::size_t pushBytesPerExtraSecond = std::size_t{1024} * 1024;
    // The answer limit of a push of `bytes`.
    static std::chrono::milliseconds answerLimitFor(std::size_t bytes);
    // The wait before the latest plan goes again after a fault, however
    // long the filter stays away: a filter back after a long outage must
    // not wait long for the plan in force.
    static constexpr std::chrono::milliseconds firstRetryWait{1000};
    static inline const std::string noAnswerText = "The network filter does not answer.";
    static inline const std::string noCopyText = "The network filter has no copy of the plan.";
    static inline const std::string unreadableCopyText =
        "The background service cannot read the copy of the network filter.";

    FilterLink(PlanQueue queue, FilterTransport& transport, Clock clock = Date::now,
               std::chrono::milliseconds readTimeLimit = readTimeout,
               std::chrono::milliseconds firstRetry = firstRetryWait);
    // On the plan queue, or after it stopped running.
    ~FilterLink();
    FilterLink(const FilterLink&) = delete;
    FilterLink& operator=(const FilterLink&) = delete;

    // Called on the plan queue for each drop report.
    std::function<void(const FilterBlockEvent&)> onDrop;

    void push(const BlockPlan& plan, std::int64_t revision);
    // The same with the plan's text already written and escaped as it
    // stands inside a JSON string (plan/PlanText.h, planWireTexts(),
    // numbersEscaped): the push sends it from where it is kept.
    void pushEscaped(std::shared_ptr<const std::string> escapedPlan, std::int64_t revision);
    FilterHealth health(std::int64_t planRevision, Date now) const;
    // Runs on the plan queue after every new outcome (lastResult()).
    std::function<void()> onResult;
    // The completion runs once, on the plan queue, unless a later read
    // replaces this one first.
    void readPlan(ReadCompletion completion);

    const std::optional<FilterPushResult>& lastResult() const { return lastResult_; }
    bool retryIsPending() const { return pendingRetry_ != 0; }
    unsigned retriesWithoutAnswer() const { return retries_; }
    // When the push on its way was sent; none while no push is on its way.
    std::optional<Date> unansweredSince() const;
    bool isConnected() const { return connection_ != nullptr; }
    // A plan waits for the answer to the push on its way.
    bool planWaits() const { return planWaits_; }

private:
    using ConnectionPtr = std::shared_ptr<FilterTransport::Connection>;
    struct PendingRead {
        Uuid id;
        ReadCompletion completion;
    };

    ConnectionPtr currentConnection();
    // By value: the current connection itself may be passed.
    void dropConnection(ConnectionPtr connection);
    // Sends the latest plan.
    void sendLatest(Date now);
    // Sends the plan that waits, once no push is on its way.
    void sendWaitingPlan();
    // The push is answered or failed: it is no longer on its way.
    void noteAnswered(std::uint64_t push);
    void handleAnswer(const FilterPushResult::Outcome& outcome, std::uint64_t push);
    void handleFailedPush(const ipc::CallError& error, const ConnectionPtr& connection, std::uint64_t push);
    void record(FilterPushResult::Outcome outcome, Date time);
    // Pushes the latest plan again after the current wait, unless a push
    // again is pending already or nothing was pushed yet.
    void scheduleRetry();
    void cancelRetry();
    void retry(std::uint64_t number);
    // A read of the copy got no answer: past the no-answer limit since the
    // first read without one, it counts as no answer.
    void noteUnansweredRead();
    void handleReadAnswer(const ipc::Json& values, const Uuid& id);
    void finishRead(const Uuid& id, ReadResult result);
    void handleEvent(const std::string& selector, const ipc::Json& args);
    // Hands work to the plan queue, where it runs only while the link
    // exists. Callbacks of other threads hold one of these, never the link.
    struct Poster {
        PlanQueue queue;
        std::weak_ptr<int> alive;
        void operator()(std::function<void()> work) const;
    };
    Poster poster() const;
    bool isOnQueue() const { return queue_.running_in_this_thread(); }

    std::optional<FilterPushResult> lastResult_;
    Log log_{"daemon"};
    PlanQueue queue_;
    FilterTransport& transport_;
    Clock clock_;
    std::chrono::milliseconds readTimeLimit_;
    std::chrono::milliseconds firstRetry_;
    ConnectionPtr connection_;
    std::optional<PendingRead> pendingRead_;
    std::uint64_t latestPush_ = 0;
    // The push on the current connection still without answer.
    struct Underway {
        std::uint64_t number = 0;
        std::size_t bytes = 0;
        Date sentAt;
    };
    std::optional<Underway> underway_;
    bool planWaits_ = false;
    // When the oldest read still without an answer was sent.
    std::optional<Date> readsUnansweredSince_;
    // What the latest push sent, to send it again after a fault.
    std::shared_ptr<const std::string> latestPlan_;
    std::int64_t latestRevision_ = 0;
    // The number of the push again that waits (0: none), and how many went
    // again since the last answer.
    std::uint64_t pendingRetry_ = 0;
    std::uint64_t retryNumbers_ = 0;
    unsigned retries_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kestrand
