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
    const auto verdict = lastReports_.admit(drop.user, drop.sourceID.value_or("") + "|" + drop.host, drop.at);
    if (verdict.leftOut > 0) {
        delivery.countLine = drop.user
            ? fmt::format("{} more lines about drops of user {} were left out.", verdict.leftOut, *drop.user)
            : fmt::format("{} more lines about drops of no known user were left out.", verdict.leftOut);
    }
    if (!verdict.reported) return delivery;
    if (verdict.shared)
        delivery.logLine = fmt::format("Drops {} ({}) from {}.", drop.host, drop.matchingEntry, drop.sourceID.value_or("?"));
    // Past its share an account's drops still reach its own subscribers,
    // but no longer root's: one account's flood never piles up in the
    // service's subscription.
    for (const auto& subscription : observers_) {
        const bool own = drop.user && subscription.user == *drop.user;
        if (own || (subscription.user == 0 && verdict.shared)) delivery.recipients.push_back(subscription.id);
    }
    if (!delivery.recipients.empty()) delivery.event = FilterBlockEvent{drop.host, drop.sourceID};
    return delivery;
}

}  // namespace kestrand
