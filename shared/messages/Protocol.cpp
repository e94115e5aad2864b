/*
 * Holds the calls of the three protocols as constant tables, which the accessors wrap in Protocol
 * objects with a name and a peer requirement. Each row fills Selector's fields by position: name,
 * argument form and dates, reply form and dates, root flag, refusal text. A Protocol keeps only a
 * span over its table, so the tables must live as long as the protocols do.
 */
#include "messages/Protocol.h"

#include <array>

namespace kestrand {

namespace {

constexpr auto number = DateForm::number;
constexpr auto iso = DateForm::iso8601;

// Replies to the app carry ISO 8601 dates; everything sent to the service or
// between service and filter carries reference seconds.
const std::array<Selector, 8> daemonSelectors = {{
    {selectors::pingWithReply, ArgumentForm::none, std::nullopt, ReplyForm::text, std::nullopt, false, {}},
    {selectors::readStatusWithReply, ArgumentForm::none, std::nullopt, ReplyForm::data, iso, false, {}},
    {selectors::startBlockWithBlock, ArgumentForm::data, number, ReplyForm::data, iso, false, {}},
    {selectors::stopBlockWithId, ArgumentForm::text, std::nullopt, ReplyForm::data, iso, false, {}},
    {selectors::saveScheduleWithSchedule, ArgumentForm::data, number, ReplyForm::data, iso, false, {}},
    {selectors::deleteScheduleWithId, ArgumentForm::text, std::nullopt, ReplyForm::data, iso, false, {}},
    {selectors::changeListsWithLists, ArgumentForm::data, number, ReplyForm::data, iso, false, {}},
    {selectors::changeReleaseWithAction, ArgumentForm::text, std::nullopt, ReplyForm::data, iso, false, {}},
}};

// Both plan calls set the root flag with its refusal text, while subscribing needs no root. The
// read-back reply uses number dates, the same form a push carries.
const std::array<Selector, 3> filterSelectors = {{
    {selectors::updateWithPlan, ArgumentForm::data, number, ReplyForm::flagAndOptionalText, std::nullopt, true,
     onlyDaemonChangesPlan},
    {selectors::readPlanWithReply, ArgumentForm::none, std::nullopt, ReplyForm::optionalDataOrText, number, true,
     onlyDaemonReadsPlan},
    {selectors::subscribeWithReply, ArgumentForm::none, std::nullopt, ReplyForm::empty, std::nullopt, false, {}},
}};

const std::array<Selector, 1> observerSelectors = {{
    {selectors::didBlockWithEvent, ArgumentForm::data, std::nullopt, ReplyForm::oneWay, std::nullopt, false, {}},
}};

}  // namespace

// Compares the whole name, colons included: "stopBlockWithId:" finds nothing, since the table
// holds "stopBlockWithId:reply:". The pointer leads into the table, not to a copy.
const Selector* Protocol::selector(std::string_view selectorName) const {
    for (const auto& candidate : selectors) {
        if (candidate.name == selectorName) return &candidate;
    }
    return nullptr;
}

const Protocol& kestrandDaemonProtocol() {
    static const Protocol protocol{"KestrandDaemonProtocol", daemonSelectors, codeSigningRequirement()};
    return protocol;
}

const Protocol& kestrandFilterProtocol() {
    static const Protocol protocol{"KestrandFilterProtocol", filterSelectors, filterCodeSigningRequirement()};
    return protocol;
}

const Protocol& kestrandFilterObserver() {
    static const Protocol protocol{"KestrandFilterObserver", observerSelectors, std::nullopt};
    return protocol;
}

const Protocol* protocolNamed(std::string_view name) {
    // Building this list calls all three accessors, so the first lookup creates all three
    // protocols whichever name is asked for.
    for (const Protocol* protocol : {&kestrandDaemonProtocol(), &kestrandFilterProtocol(), &kestrandFilterObserver()}) {
        if (protocol->name == name) return protocol;
    }
    return nullptr;
}

}  // namespace kestrand
