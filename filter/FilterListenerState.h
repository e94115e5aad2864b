#pragma once
// What the filter's listener keeps between calls: the subscribers to drop
// reports with their accounts, the report limit, the provider state and
// its own age. Pure and without sockets: the listener maps subscriber ids
// to connections, guards this with its lock, and does the sending and
// logging it is told to.
//
// A drop names a host and a program of one account: it goes to that
// account's subscribers and to root's, never to another account's. A drop
// whose account is not known goes to root's alone. Drops are reported at
// most once a second per account, source and host, and each account's
// reports are held to a share of lines (DropReportLimiter); past it they
// are counted, not logged, and no longer sent to root's subscribers.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filter/ClockReading.h"
#include "filter/DropReport.h"
#include "filter/DropReportLimiter.h"
#include "messages/FilterBlockEvent.h"
#include "messages/FilterPushReply.h"

namespace kestrand {

class FilterListenerState {
public:
    using SubscriberID = std::uint64_t;

    struct Subscription {
        SubscriberID id = 0;
        uid_t user = 0;  // the subscriber's account, from its peer credentials

        friend bool operator==(const Subscription&, const Subscription&) = default;
    };

    // What to do about one drop: a count of the account's lines left out
    // (notice level, written first), a log line (info level) and an event
    // for some subscribers, any of which may be absent.
    struct Delivery {
        std::optional<std::string> countLine;
        std::optional<std::string> logLine;
        std::optional<FilterBlockEvent> event;
        std::vector<SubscriberID> recipients;
    };

    explicit FilterListenerState(MonotonicTime createdAt) : createdAt_(createdAt) {}

    // A subscriber that subscribes twice is told twice.
    void subscribe(SubscriberID id, uid_t user) { observers_.push_back(Subscription{id, user}); }
    // Removes every subscription of the subscriber.
    void removeSubscriber(SubscriberID id);
    const std::vector<Subscription>& observers() const { return observers_; }

    void setProvider(FilterPushReply::Provider provider) { provider_ = provider; }
    FilterPushReply::Provider provider() const { return provider_; }

    FilterPushReply pushReply(std::optional<std::string> refusal, std::optional<std::int64_t> heldRevision,
                              MonotonicTime now) const;

    Delivery handleDrop(const DropReport& drop);

private:
    MonotonicTime createdAt_;
    std::vector<Subscription> observers_;
    FilterPushReply::Provider provider_ = FilterPushReply::Provider::notStarted;
    DropReportLimiter lastReports_;
    // Resolver drops are only logged; they are limited per host apart from
    // the reports so that their keys never meet.
    DropReportLimiter lastResolverLogs_;
};

}  // namespace kestrand
