#include "filter/FilterListenerState.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <string>

namespace kestrand {

void FilterListenerState::removeSubscriber(SubscriberID id) {
    std::erase_if(observers_, [id](const Subscription& subscription) { return subscription.id == id; });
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
    // Per account too: one account's browser must not silence the report
    // of the same host and browser to another account.
    auto account = drop.user ? std::to_string(*drop.user) : std::string("?");
    if (!lastReports_.admit(account + "|" + drop.sourceID.value_or("") + "|" + drop.host, drop.at)) return delivery;
    delivery.logLine = fmt::format("Drops {} ({}) from {}.", drop.host, drop.matchingEntry, drop.sourceID.value_or("?"));
    for (const auto& subscription : observers_)
        if (subscription.user == 0 || subscription.user == drop.user) delivery.recipients.push_back(subscription.id);
    if (!delivery.recipients.empty()) delivery.event = FilterBlockEvent{drop.host, drop.sourceID};
    return delivery;
}

}  // namespace kestrand
