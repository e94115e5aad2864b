#include "daemon/DaemonService.h"

#include <utility>
#include <vector>

#include "messages/DaemonPingReply.h"
#include "messages/DaemonStatusSnapshot.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "platform/JsonText.h"

namespace kestrand {

namespace {

// The lists' hosts are moved out of the value, which is read once.
std::vector<PlannedList> plannedListsFromJson(nlohmann::json&& value) {
    if (!value.is_array()) throw DecodeError("The lists are not a JSON array.");
    std::vector<PlannedList> lists;
    lists.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        lists.push_back(json_read::within("[" + std::to_string(index) + "]",
                                          [&] { return plannedListFromJson(std::move(value[index])); }));
    }
    return lists;
}

// The argument as a log line shows it: the text itself, or the JSON that
// came instead of text.
std::string shownArgument(const ipc::Json& args) {
    if (auto text = DaemonService::textArgument(args)) return *text;
    if (args.is_array() && !args.empty()) return args[0].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {};
}

// A "res" array of one string: `before`, the escaped plan, then `after`,
// each escaped as it stands inside that string. Escaping goes character by
// character, so the plan's text escaped once and kept is the middle of the
// string as it is; only what surrounds it is escaped here.
ipc::WrittenValues resAround(std::string_view before, std::shared_ptr<const std::string> escapedPlan,
                             std::string_view after) {
    std::string head = "[\"";
    json_text::appendEscaped(head, before);
    std::string tail;
    json_text::appendEscaped(tail, after);
    tail += "\"]";
    const std::string_view plan(*escapedPlan);
    return ipc::WrittenValues::around(std::move(head), std::move(escapedPlan), plan, std::move(tail));
}

// A "res" array of one string without a plan.
ipc::WrittenValues resOf(std::string_view text) {
    std::string res = "[";
    json_text::appendQuoted(res, text);
    res += ']';
    return ipc::WrittenValues::whole(std::move(res));
}

// The status reply's "res" array: one string holding the snapshot's text.
ipc::WrittenValues statusRes(const DaemonStatusSnapshot& snapshot, std::shared_ptr<const std::string> escapedPlan) {
    if (!escapedPlan) return resOf(daemonStatusSnapshotText(snapshot, DateForm::iso8601, std::nullopt));
    const StatusSnapshotAround around = daemonStatusSnapshotAround(snapshot, DateForm::iso8601);
    return resAround(around.before, std::move(escapedPlan), around.after);
}

}  // namespace

DaemonService::DaemonService(PlanQueue queue, PlanStore& store, Identity identity)
    : queue_(std::move(queue)), store_(store), identity_(std::move(identity)) {}

std::optional<std::string> DaemonService::textArgument(const ipc::Json& args) {
    if (!args.is_array() || args.empty() || !args[0].is_string()) return std::nullopt;
    return args[0].get<std::string>();
}

void DaemonService::onPlanQueue(std::string what, std::function<void()> work) const {
    asio::post(queue_, [this, what = std::move(what), work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            log_.error("The daemon cannot answer {}: {}", what, e.what());
        } catch (...) {
            log_.error("The daemon cannot answer {}.", what);
        }
    });
}

ipc::WrittenValues DaemonService::replyOf(std::optional<std::string> refusal) const {
    try {
        const DaemonCommandReply reply = store_.replyWithoutPlan(std::move(refusal));
        std::shared_ptr<const std::string> plan = store_.escapedPlanText();
        if (!plan) return resOf(daemonCommandReplyText(reply, DateForm::iso8601, std::nullopt));
        const CommandReplyAround around = daemonCommandReplyAround(reply, DateForm::iso8601);
        return resAround(around.before, std::move(plan), around.after);
    } catch (const std::exception& e) {
        log_.error("The daemon cannot write its reply: {}", e.what());
        return ipc::WrittenValues::whole(R"([""])");
    }
}

void DaemonService::pingWithReply(const Answer& answer) const {
    log_.notice("Ping: build {}, PID {}.", identity_.buildNumber, identity_.processID);
    const DaemonPingReply ping{identity_.version, identity_.buildNumber, identity_.processID,
                               identity_.executableFingerprint};
    std::string text;
    try {
        text = messageText(toJson(ping));
    } catch (const std::exception& e) {
        log_.error("Ping encoding failed: {}", e.what());
        text = std::string(bareVersionText);
    }
    answer(ipc::Json::array({text}));
}

void DaemonService::readStatusWithReply(WrittenAnswer answer) const {
    log_.debug("Status requested.");
    // Answered on the caller's thread from the store's latest snapshot:
    // a status never waits behind a command. Only before the store's
    // start-up work published one does it wait for the plan queue.
    if (const auto snapshot = store_.snapshot()) {
        answer(statusOf(store_.statusPartsOf(*snapshot), snapshot->escapedPlan));
        return;
    }
    onPlanQueue("a status request", [this, answer = std::move(answer)] {
        answer(statusOf(store_.statusPartsWithoutPlan(), store_.escapedPlanText()));
    });
}

ipc::WrittenValues DaemonService::statusOf(PlanStore::StatusParts parts,
                                           std::shared_ptr<const std::string> escapedPlan) const {
    // The plan goes in as the store's escaped text of it: the status is
    // written around it, and only what surrounds it is escaped here.
    const DaemonStatusSnapshot snapshot{identity_.version,    identity_.processID,     identity_.startedAt,
                                        std::nullopt,         std::move(parts.release), std::move(parts.damage),
                                        parts.filterHealth,   std::move(parts.saveProblem)};
    try {
        return statusRes(snapshot, std::move(escapedPlan));
    } catch (const std::exception& e) {
        log_.error("The daemon cannot write its reply: {}", e.what());
        return ipc::WrittenValues::whole(R"([""])");
    }
}

void DaemonService::startBlockWithBlock(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer) const {
    runDataCommand(args, callerPID, std::move(answer), "start block", [](const std::string& text) {
        // The pasted host list is read straight into the block's hosts.
        std::optional<std::vector<std::string>> hosts;
        PlannedBlock block = plannedBlockFromJson(parseMessage(text, "hosts", hosts), DateForm::number);
        if (hosts) block.hosts = std::move(*hosts);
        // The store runs a command's rule once: the block, with a pasted
        // list of any length, is handed over rather than copied.
        return PlanRules::Rule(
            [block = std::move(block)](const BlockPlan& plan, Date now, const Calendar& calendar) mutable {
                return PlanRules::startBlock(std::move(block), plan, now, calendar);
            });
    });
}

void DaemonService::saveScheduleWithSchedule(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer) const {
    runDataCommand(args, callerPID, std::move(answer), "save schedule", [](const std::string& text) {
        std::optional<std::vector<std::string>> hosts;
        PlannedSchedule schedule = plannedScheduleFromJson(parseMessage(text, "hosts", hosts));
        if (hosts) schedule.hosts = std::move(*hosts);
        return PlanRules::Rule([schedule = std::move(schedule)](const BlockPlan& plan, Date now,
                                                                const Calendar& calendar) {
            return PlanRules::saveSchedule(schedule, plan, now, calendar);
        });
    });
}

void DaemonService::changeListsWithLists(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer) const {
    runDataCommand(args, callerPID, std::move(answer), "change lists", [](const std::string& text) {
        std::vector<PlannedList> lists = plannedListsFromJson(parseMessage(text));
        return PlanRules::Rule([lists = std::move(lists)](const BlockPlan& plan, Date now, const Calendar& calendar) {
            return PlanRules::changeLists(lists, plan, now, calendar);
        });
    });
}

void DaemonService::stopBlockWithId(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer) const {
    runIDCommand(args, callerPID, std::move(answer), "stop block", [](const Uuid& id) {
        return PlanRules::Rule([id](const BlockPlan& plan, Date now, const Calendar& calendar) {
            return PlanRules::stopBlock(id, plan, now, calendar);
        });
    });
}

void DaemonService::deleteScheduleWithId(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer) const {
    runIDCommand(args, callerPID, std::move(answer), "delete schedule", [](const Uuid& id) {
        return PlanRules::Rule([id](const BlockPlan& plan, Date now, const Calendar& calendar) {
            return PlanRules::deleteSchedule(id, plan, now, calendar);
        });
    });
}

void DaemonService::changeReleaseWithAction(const ipc::Json& args, WrittenAnswer answer) const {
    const auto word = textArgument(args);
    const auto action = word ? HardLockRelease::actionFromRaw(*word) : std::nullopt;
    if (!action) {
        log_.error("The daemon does not know the release action {}.", shownArgument(args));
        refuse(unknownAction, std::move(answer));
        return;
    }
    const std::string name = "release " + HardLockRelease::rawValue(*action);
    onPlanQueue(name, [this, action = *action, name, answer = std::move(answer)] {
        auto refusal = store_.applyReleaseAction(action);
        logOutcome(name, refusal);
        answer(replyOf(std::move(refusal)));
    });
}

void DaemonService::runDataCommand(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer, std::string name,
                                   const std::function<PlanRules::Rule(const std::string& text)>& decode) const {
    PlanRules::Rule rule;
    try {
        const auto text = textArgument(args);
        if (!text) throw DecodeError("The command carries no JSON text.");
        rule = decode(*text);
    } catch (const std::exception& e) {
        log_.error("The daemon cannot read a command: {}", e.what());
        refuse(e.what(), std::move(answer));
        return;
    }
    runCommand(std::move(rule), callerPID, std::move(answer), std::move(name));
}

void DaemonService::runIDCommand(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer, std::string name,
                                 PlanRules::Rule (*ruleFor)(const Uuid& id)) const {
    const auto text = textArgument(args);
    const auto id = text ? Uuid::parse(*text) : std::nullopt;
    if (!id) {
        log_.error("The daemon cannot read the ID {}.", shownArgument(args));
        refuse(unknownID, std::move(answer));
        return;
    }
    runCommand(ruleFor(*id), callerPID, std::move(answer), std::move(name));
}

void DaemonService::runCommand(PlanRules::Rule rule, std::int32_t callerPID, WrittenAnswer answer, std::string name) const {
    onPlanQueue(name, [this, rule = std::move(rule), callerPID, answer = std::move(answer), name] {
        auto refusal = store_.applyCommand(rule, callerPID);
        logOutcome(name, refusal);
        answer(replyOf(std::move(refusal)));
    });
}

void DaemonService::refuse(std::string refusal, WrittenAnswer answer) const {
    onPlanQueue("a refused command", [this, refusal = std::move(refusal), answer = std::move(answer)] {
        answer(replyOf(refusal));
    });
}

void DaemonService::logOutcome(const std::string& name, const std::optional<std::string>& refusal) const {
    if (refusal) {
        log_.notice("The daemon refuses {}: {}", name, *refusal);
    } else {
        log_.notice("The daemon runs {}.", name);
    }
}

}  // namespace kestrand
