#pragma once
// The three protocols between the programs as data: each selector with the
// form of its argument and of its reply, and the date form of the JSON they
// carry. The transport uses it to check calls; handlers and clients use it
// to pick their coder.
//
// On the wire (see the transport) text and data both travel as JSON
// strings; the forms below say what a handler may expect inside "args" and
// "res".

#include <optional>
#include <span>
#include <string_view>

#include "messages/PeerRequirement.h"
#include "platform/JsonRead.h"

namespace kestrand {

// What a call carries as its one argument.
enum class ArgumentForm {
    none,  // "args": []
    text,  // "args": [text]
    data,  // "args": [JSON text]
};

// What the reply block takes.
enum class ReplyForm {
    oneWay,                  // no reply at all: an event
    empty,                   // "res": []
    text,                    // "res": [text]
    data,                    // "res": [JSON text]; empty text when the encoder failed
    flagAndOptionalText,     // "res": [Boolean, text or null]
    optionalDataOrText,      // "res": [JSON text or null, text or null]
};

// Every selector of the three protocols, named once: the tables below, the
// listeners, the service's filter link, the app's clients and the tests all
// use these names, so that a misspelt selector does not compile. The texts
// are the wire's and must not change.
namespace selectors {
// KestrandDaemonProtocol
inline constexpr const char* pingWithReply = "pingWithReply:";
inline constexpr const char* readStatusWithReply = "readStatusWithReply:";
inline constexpr const char* startBlockWithBlock = "startBlockWithBlock:reply:";
inline constexpr const char* stopBlockWithId = "stopBlockWithId:reply:";
inline constexpr const char* saveScheduleWithSchedule = "saveScheduleWithSchedule:reply:";
inline constexpr const char* deleteScheduleWithId = "deleteScheduleWithId:reply:";
inline constexpr const char* changeListsWithLists = "changeListsWithLists:reply:";
inline constexpr const char* changeReleaseWithAction = "changeReleaseWithAction:reply:";
// KestrandFilterProtocol
inline constexpr const char* updateWithPlan = "updateWithPlan:reply:";
inline constexpr const char* readPlanWithReply = "readPlanWithReply:";
inline constexpr const char* subscribeWithReply = "subscribeWithReply:";
// KestrandFilterObserver, the filter's event to its subscribers
inline constexpr const char* didBlockWithEvent = "didBlockWithEvent:";
}  // namespace selectors

struct Selector {
    std::string_view name;
    ArgumentForm argument = ArgumentForm::none;
    // Date form of the JSON argument; none when it carries no dates.
    std::optional<DateForm> argumentDates;
    ReplyForm reply = ReplyForm::empty;
    std::optional<DateForm> replyDates;
    // Only a caller with effective user id 0 may call it; others get the
    // refusal text instead.
    bool rootOnly = false;
    std::string_view rootRefusal;
};

struct Protocol {
    std::string_view name;
    std::span<const Selector> selectors;
    // The peer check of the listener that exports it; none for a callback
    // protocol, which the caller's own connection carries.
    std::optional<PeerRequirement> peerRequirement;

    const Selector* selector(std::string_view selectorName) const;
};

// The version every hello carries.
inline constexpr int protocolVersion = 1;

const Protocol& kestrandDaemonProtocol();
const Protocol& kestrandFilterProtocol();
const Protocol& kestrandFilterObserver();
// One of the three by name; null for any other name.
const Protocol* protocolNamed(std::string_view name);

// Texts of the filter's root-only selectors.
inline constexpr std::string_view onlyDaemonChangesPlan = "Only the Kestrand daemon can change the plan.";
inline constexpr std::string_view onlyDaemonReadsPlan = "Only the Kestrand daemon can read the plan.";
// The ping's reply when the service cannot encode its record.
inline constexpr std::string_view bareVersionText = "0.1";

}  // namespace kestrand
