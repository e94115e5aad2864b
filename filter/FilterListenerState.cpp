#include "filter/FilterListenerState.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

namespace kestrand {

void FilterListenerState::removeSubscriber(SubscriberID id) {
    std::erase(observers_, id);
}

FilterPushReply FilterListenerState::pushReply(std::optional<std::string> refusal,
                                               std::optional<std::int64_t> heldRevision, MonotonicTime now) const {
    FilterPushReply reply;
    reply.heldRevision = heldRevision;
    reply.refusal = std::move(refusal);
    reply.provider = provider_;
    reply.processAge = std::chrono::duration<double>(now - createdAt_).count();
    return reply;
}

FilterListenerState::Delivery FilterListenerState::handleDrop(const DropReport& drop) {
    Delivery delivery;
    if (drop.kind == DropReport::Kind::secureDNSServer) {
        if (lastResolverLogs_.admit(drop.host, drop.at))
            delivery.logLine = fmt::format("Drops the secure DNS server {}.", drop.host);
        return delivery;
    }
    if (!lastReports_.admit(drop.sourceID.value_or("") + "|" + drop.host, drop.at)) return delivery;
    delivery.logLine = fmt::format("Drops {} ({}) from {}.", drop.host, drop.matchingEntry, drop.sourceID.value_or("?"));
    if (!observers_.empty()) {
        delivery.event = FilterBlockEvent{drop.host, drop.sourceID};
        delivery.recipients = observers_;
    }
    return delivery;
}

}  // namespace kestrand
