#pragma once
// What the filter's listener keeps between calls: the subscribers to drop
// reports, the report limit, the provider state and its own age. Pure and
// without sockets: the listener maps subscriber ids to connections, guards
// this with its lock, and does the sending and logging it is told to.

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

    // What to do about one drop: a log line (info level) and an event for
    // some subscribers, either or both of which may be absent.
    struct Delivery {
        std::optional<std::string> logLine;
        std::optional<FilterBlockEvent> event;
        std::vector<SubscriberID> recipients;
    };

    explicit FilterListenerState(MonotonicTime createdAt) : createdAt_(createdAt) {}

    // A subscriber that subscribes twice is told twice.
    void subscribe(SubscriberID id) { observers_.push_back(id); }
    // Removes every subscription of the subscriber.
    void removeSubscriber(SubscriberID id);
    const std::vector<SubscriberID>& observers() const { return observers_; }

    void setProvider(FilterPushReply::Provider provider) { provider_ = provider; }
    FilterPushReply::Provider provider() const { return provider_; }

    FilterPushReply pushReply(std::optional<std::string> refusal, std::optional<std::int64_t> heldRevision,
                              MonotonicTime now) const;

    Delivery handleDrop(const DropReport& drop);

private:
    MonotonicTime createdAt_;
    std::vector<SubscriberID> observers_;
    FilterPushReply::Provider provider_ = FilterPushReply::Provider::notStarted;
    DropReportLimiter lastReports_;
    // Resolver drops are only logged; they are limited per host apart from
    // the reports so that their keys never meet.
    DropReportLimiter lastResolverLogs_;
};

}  // namespace kestrand
