/*
 * Turns each call of the app's protocol into an answer. A command's argument is read on the
 * calling thread into a rule or an action, then queued under its caller's account, and a turn on
 * the plan queue applies it to the store, logs the outcome and answers with the reply written
 * around the plan's escaped text. Arguments that cannot be read take the same queue as refusals,
 * while a ping, and a status once a snapshot exists, are answered at once. The turn queue and the
 * stopping flag are shared between threads under one mutex, and callbacks run outside it.
 */
#include "daemon/DaemonService.h"

#include <fmt/format.h>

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
        // The index goes along as text, "[2]" for the third list, to say where in the array the
        // reading is. Each element is moved from once, so the array holds nothing useful
        // afterwards.
        lists.push_back(json_read::within("[" + std::to_string(index) + "]",
                                          [&] { return plannedListFromJson(std::move(value[index])); }));
    }
    return lists;
}

// The argument as a log line shows it: the text itself, or the JSON that
// came instead of text.
std::string shownArgument(const ipc::Json& args) {
    if (auto text = DaemonService::textArgument(args)) return *text;
    // Only the first element is shown, and on one line. With the replace handler, bytes that are
    // not valid UTF-8 become replacement characters; the default handler would throw here, while a
    // refusal is being logged.
    if (args.is_array() && !args.empty()) return args[0].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {};
}

// A "res" array of one string: `before`, the escaped plan, then `after`,
// each escaped as it stands inside that string. Escaping goes character by
// character, so the plan's text escaped once and kept is the middle of the
// string as it is; only what surrounds it is escaped here.
ipc::WrittenValues resAround(std::string_view before, std::shared_ptr<const std::string> escapedPlan,
                             std::string_view after) {
    // The head opens the array and its string, and the tail closes both. A `before` of {"a": gives
    // the head ["{\"a\": and an `after` of } gives the tail }"], so the plan's escaped text fits
    // between them unchanged.
    std::string head = "[\"";
    json_text::appendEscaped(head, before);
    std::string tail;
    json_text::appendEscaped(tail, after);
    tail += "\"]";
    // The view is taken before the pointer is moved in the next statement, where the order of
    // evaluating the arguments is not fixed. It points into the shared string, so that string must
    // live as long as the view is used. The plan must not be null here.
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
    // Without a plan there is nothing to write around, so the whole text is built and escaped in
    // one piece.
    if (!escapedPlan) return resOf(daemonStatusSnapshotText(snapshot, DateForm::iso8601, std::nullopt));
    const StatusSnapshotAround around = daemonStatusSnapshotAround(snapshot, DateForm::iso8601);
    return resAround(around.before, std::move(escapedPlan), around.after);
}

}  // namespace

// The store is held by reference and queued work captures `this`, so both the store and this
// service must outlive whatever is still posted to the plan queue.
DaemonService::DaemonService(PlanQueue queue, PlanStore& store, Identity identity)
    : queue_(std::move(queue)), store_(store), identity_(std::move(identity)) {}

std::optional<std::string> DaemonService::textArgument(const ipc::Json& args) {
    // Elements after the first are ignored: ["a", 1] gives "a", while [], [5] and a bare "a" give
    // none.
    if (!args.is_array() || args.empty() || !args[0].is_string()) return std::nullopt;
    return args[0].get<std::string>();
}

void DaemonService::onPlanQueue(const Caller& caller, std::string what, Lines lines,
                                std::function<void()> work) const {
    {
        // The check of the flag and the push share one lock. Otherwise stopTaking() could drain
        // the queue between them, and a command pushed after that would wait in a queue that has
        // already been emptied.
        const std::lock_guard lock(turnsMutex_);
        if (!stopping_) {
            turns_.push(caller.account, [what = std::move(what), lines = std::move(lines), work = std::move(work),
                                         present = caller.present] {
                // A caller that has gone waits for no answer: its command
                // would change the plan for nobody, in another's time.
                if (present && !present()) {
                    lines(LogLevel::notice, fmt::format("The daemon drops {}: its caller has gone.", what));
                    return;
                }
                // Nothing may escape into the thread that runs the plan queue, so a failing
                // command ends here with a log line and the next turn still runs.
                try {
                    work();
                } catch (const std::exception& e) {
                    lines(LogLevel::error, fmt::format("The daemon cannot answer {}: {}", what, e.what()));
                } catch (...) {
                    lines(LogLevel::error, fmt::format("The daemon cannot answer {}.", what));
                }
            });
            // A moved-from std::function may hold anything, so it is emptied explicitly. Below, a
            // non-empty `work` then means that the queue did not take the command.
            work = nullptr;
        }
    }
    if (work) {
        // The service stops: the command is dropped here, with its answer.
        lines(LogLevel::notice, fmt::format("The daemon stops; it drops {}.", what));
        // `work` is destroyed on return, after the lock was released, so whatever dropping its
        // answer sets off does not run under turnsMutex_.
        return;
    }
    // Not this command but the next in turn: the plan queue runs the
    // commands as the accounts' turns come, not as they arrived.
    asio::post(queue_, [this] { runNextTurn(); });
}

void DaemonService::runNextTurn() const {
    // Declared outside the lock so that the wakes and the work run without it. The mutex is not
    // recursive, and either of them may come back to onPlanQueue() or waitsForRoom(), which lock
    // it.
    std::optional<TurnQueue::Turn> turn;
    {
        const std::lock_guard lock(turnsMutex_);
        turn = turns_.take();
    }
    // stopTaking() empties the queue but leaves the posts already made. With three commands
    // waiting when it drains, three posts still arrive and find nothing to run.
    if (!turn) return;
    // The waiting callers are woken before the work runs, so they need not wait for this command
    // to finish before they send more.
    for (auto& wake : turn->woken) wake();
    turn->work();
}

bool DaemonService::waitsForRoom(TurnQueue::Account account, std::function<void()> wake) const {
    const std::lock_guard lock(turnsMutex_);
    // After the drain nothing would run a newly stored wake, and a caller told to wait would wait
    // for good. It is told not to wait instead, and `wake` is discarded without running.
    if (stopping_) return false;
    return turns_.waitForRoom(account, std::move(wake));
}

std::size_t DaemonService::stopTaking() {
    TurnQueue::Drained drained;
    {
        const std::lock_guard lock(turnsMutex_);
        // Set under the lock that onPlanQueue() takes, so each command is either among those
        // drained here or turned away there. A later call finds nothing left to drain and gives 0.
        stopping_ = true;
        drained = turns_.drain();
    }
    // Outside the lock: dropping a command drops its answer, which sends
    // its caller an error.
    const std::size_t dropped = drained.works.size();
    drained.works.clear();
    // A woken caller may send again at once; the flag is already set, so onPlanQueue() drops that
    // command too.
    for (auto& wake : drained.woken) wake();
    return dropped;
}

// Used after accepted and refused commands alike: no refusal means the command was accepted. Reply
// and plan text are read in the same turn, so no other command can change the plan between the two
// reads.
ipc::WrittenValues DaemonService::replyOf(const Lines& lines, std::optional<std::string> refusal) const {
    try {
        const DaemonCommandReply reply = store_.replyWithoutPlan(std::move(refusal));
        std::shared_ptr<const std::string> plan = store_.escapedPlanText();
        if (!plan) return resOf(daemonCommandReplyText(reply, DateForm::iso8601, std::nullopt));
        const CommandReplyAround around = daemonCommandReplyAround(reply, DateForm::iso8601);
        return resAround(around.before, std::move(plan), around.after);
    } catch (const std::exception& e) {
        // By now the command may already have changed the plan, so a failure to write the reply
        // must not look like a failed command. The caller gets an array holding one empty text
        // instead of no answer.
        lines(LogLevel::error, fmt::format("The daemon cannot write its reply: {}", e.what()));
        return ipc::WrittenValues::whole(R"([""])");
    }
}

// Touches neither the store nor the plan queue, so it answers even while a long command runs. Its
// answer is a JSON value, not prewritten text, as there is no plan to splice in.
void DaemonService::pingWithReply(const Lines& lines, const Answer& answer) const {
    lines(LogLevel::notice, fmt::format("Ping: build {}, PID {}.", identity_.buildNumber, identity_.processID));
    const DaemonPingReply ping{identity_.version, identity_.buildNumber, identity_.processID,
                               identity_.executableFingerprint};
    std::string text;
    try {
        text = messageText(toJson(ping));
    } catch (const std::exception& e) {
        lines(LogLevel::error, fmt::format("Ping encoding failed: {}", e.what()));
        // An encoding failure still leaves the caller with an answer, the fixed bare text in place
        // of the full reply.
        text = std::string(bareVersionText);
    }
    answer(ipc::Json::array({text}));
}

void DaemonService::readStatusWithReply(Lines lines, WrittenAnswer answer, const Caller& caller) const {
    lines(LogLevel::debug, "Status requested.");
    // Answered on the caller's thread from the store's latest snapshot:
    // a status never waits behind a command. Only before the store's
    // start-up work published one does it wait for the plan queue.
    if (const auto snapshot = store_.snapshot()) {
        // The parts and the plan text come from the same snapshot, so they agree with each other
        // even if a command publishes a newer one meanwhile.
        answer(statusOf(lines, store_.statusPartsOf(*snapshot), snapshot->escapedPlan));
        return;
    }
    // `lines` is copied, once for the queue's own messages and once for the work. On this path the
    // status counts as a command: it is dropped if its caller has gone or the service stops.
    onPlanQueue(caller, "a status request", lines, [this, lines, answer = std::move(answer)] {
        answer(statusOf(lines, store_.statusPartsWithoutPlan(), store_.escapedPlanText()));
    });
}

ipc::WrittenValues DaemonService::statusOf(const Lines& lines, PlanStore::StatusParts parts,
                                           std::shared_ptr<const std::string> escapedPlan) const {
    // The plan goes in as the store's escaped text of it: the status is
    // written around it, and only what surrounds it is escaped here.
    const DaemonStatusSnapshot snapshot{identity_.version,    identity_.processID,     identity_.startedAt,
                                        std::nullopt,         std::move(parts.release), std::move(parts.damage),
                                        parts.filterHealth,   std::move(parts.saveProblem)};
    // The snapshot's own plan field stays empty, since the plan travels separately as escaped
    // text. A failure to write gives one empty text, as in replyOf().
    try {
        return statusRes(snapshot, std::move(escapedPlan));
    } catch (const std::exception& e) {
        lines(LogLevel::error, fmt::format("The daemon cannot write its reply: {}", e.what()));
        return ipc::WrittenValues::whole(R"([""])");
    }
}

void DaemonService::startBlockWithBlock(const ipc::Json& args, std::int32_t callerPID, Lines lines,
                                        WrittenAnswer answer, const Caller& caller) const {
    // Reading happens now, on the caller's thread, and only the finished rule is queued, so a
    // large host list does not hold up the plan queue while it is parsed.
    runDataCommand(args, callerPID, std::move(lines), std::move(answer), caller, "start block", [](const std::string& text) {
        // The pasted host list is read straight into the block's hosts.
        std::optional<std::vector<std::string>> hosts;
        PlannedBlock block = plannedBlockFromJson(parseMessage(text, "hosts", hosts), DateForm::number);
        // `hosts` is filled only when the message's list was read separately; otherwise the hosts
        // decoded with the block stand.
        if (hosts) block.hosts = std::move(*hosts);
        // The store runs a command's rule once: the block, with a pasted
        // list of any length, is handed over rather than copied.
        return PlanRules::Rule(
            [block = std::move(block)](const BlockPlan& plan, Date now, const Calendar& calendar) mutable {
                // This empties the captured block, which is why the lambda is mutable. A second
                // run of the same rule would start a block from moved-from values.
                return PlanRules::startBlock(std::move(block), plan, now, calendar);
            });
    });
}

void DaemonService::saveScheduleWithSchedule(const ipc::Json& args, std::int32_t callerPID, Lines lines,
                                             WrittenAnswer answer, const Caller& caller) const {
    runDataCommand(args, callerPID, std::move(lines), std::move(answer), caller, "save schedule", [](const std::string& text) {
        std::optional<std::vector<std::string>> hosts;
        PlannedSchedule schedule = plannedScheduleFromJson(parseMessage(text, "hosts", hosts));
        if (hosts) schedule.hosts = std::move(*hosts);
        // Not mutable, unlike the rule for starting a block: the schedule is only read, so running
        // the rule leaves it intact.
        return PlanRules::Rule([schedule = std::move(schedule)](const BlockPlan& plan, Date now,
                                                                const Calendar& calendar) {
            return PlanRules::saveSchedule(schedule, plan, now, calendar);
        });
    });
}

void DaemonService::changeListsWithLists(const ipc::Json& args, std::int32_t callerPID, Lines lines,
                                         WrittenAnswer answer, const Caller& caller) const {
    runDataCommand(args, callerPID, std::move(lines), std::move(answer), caller, "change lists", [](const std::string& text) {
        // All the lists are read before a rule exists, so one bad entry refuses the whole command
        // and none of the lists are changed.
        std::vector<PlannedList> lists = plannedListsFromJson(parseMessage(text));
        return PlanRules::Rule([lists = std::move(lists)](const BlockPlan& plan, Date now, const Calendar& calendar) {
            return PlanRules::changeLists(lists, plan, now, calendar);
        });
    });
}

void DaemonService::stopBlockWithId(const ipc::Json& args, std::int32_t callerPID, Lines lines,
                                    WrittenAnswer answer, const Caller& caller) const {
    // The outer lambda captures nothing, because runIDCommand() takes a plain function pointer.
    // The inner one keeps its own copy of the ID, as it runs after this call has returned.
    runIDCommand(args, callerPID, std::move(lines), std::move(answer), caller, "stop block", [](const Uuid& id) {
        return PlanRules::Rule([id](const BlockPlan& plan, Date now, const Calendar& calendar) {
            return PlanRules::stopBlock(id, plan, now, calendar);
        });
    });
}

void DaemonService::deleteScheduleWithId(const ipc::Json& args, std::int32_t callerPID, Lines lines,
                                         WrittenAnswer answer, const Caller& caller) const {
    runIDCommand(args, callerPID, std::move(lines), std::move(answer), caller, "delete schedule", [](const Uuid& id) {
        return PlanRules::Rule([id](const BlockPlan& plan, Date now, const Calendar& calendar) {
            return PlanRules::deleteSchedule(id, plan, now, calendar);
        });
    });
}

void DaemonService::changeReleaseWithAction(const ipc::Json& args, Lines lines, WrittenAnswer answer,
                                            const Caller& caller) const {
    const auto word = textArgument(args);
    // A missing argument and an unknown word both end as no action and share one refusal.
    const auto action = word ? HardLockRelease::actionFromRaw(*word) : std::nullopt;
    if (!action) {
        lines(LogLevel::error, fmt::format("The daemon does not know the release action {}.", shownArgument(args)));
        refuse(unknownAction, std::move(lines), std::move(answer), caller);
        return;
    }
    // The name is written back from the parsed action, not taken from the caller's text, so later
    // log lines carry only known words.
    const std::string name = "release " + HardLockRelease::rawValue(*action);
    onPlanQueue(caller, name, lines, [this, action = *action, name, lines, answer = std::move(answer)] {
        auto refusal = store_.applyReleaseAction(action);
        // Logged before the refusal is moved into the reply on the next line.
        logOutcome(lines, name, refusal);
        answer(replyOf(lines, std::move(refusal)));
    });
}

// Either `decode` gives a rule and it is queued, or a standard exception's text becomes the
// refusal; both ways lead to one queued answer.
void DaemonService::runDataCommand(const ipc::Json& args, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                                   const Caller& caller, std::string name,
                                   const std::function<PlanRules::Rule(const std::string& text)>& decode) const {
    PlanRules::Rule rule;
    try {
        const auto text = textArgument(args);
        if (!text) throw DecodeError("The command carries no JSON text.");
        rule = decode(*text);
    } catch (const std::exception& e) {
        lines(LogLevel::error, fmt::format("The daemon cannot read a command: {}", e.what()));
        // The message is copied into a string here, since the exception is gone by the time the
        // queued refusal runs. `lines` is moved only after its last use above.
        refuse(e.what(), std::move(lines), std::move(answer), caller);
        return;
    }
    runCommand(std::move(rule), callerPID, std::move(lines), std::move(answer), caller, std::move(name));
}

void DaemonService::runIDCommand(const ipc::Json& args, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                                 const Caller& caller, std::string name, PlanRules::Rule (*ruleFor)(const Uuid& id)) const {
    const auto text = textArgument(args);
    const auto id = text ? Uuid::parse(*text) : std::nullopt;
    if (!id) {
        lines(LogLevel::error, fmt::format("The daemon cannot read the ID {}.", shownArgument(args)));
        // The caller gets the fixed text; what it actually sent goes only to the log.
        refuse(unknownID, std::move(lines), std::move(answer), caller);
        return;
    }
    runCommand(ruleFor(*id), callerPID, std::move(lines), std::move(answer), caller, std::move(name));
}

void DaemonService::runCommand(PlanRules::Rule rule, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                               const Caller& caller, std::string name) const {
    // `name` and `lines` are copied, not moved, into both the queue's parameters and the work: the
    // arguments are evaluated in no fixed order, so a move in one could leave the other empty.
    onPlanQueue(caller, name, lines, [this, rule = std::move(rule), callerPID, lines, answer = std::move(answer), name] {
        // The store gives back a refusal text, or none when it accepted the command. The plan in
        // the reply is read after this, so it shows the command's effect.
        auto refusal = store_.applyCommand(rule, callerPID);
        logOutcome(lines, name, refusal);
        answer(replyOf(lines, std::move(refusal)));
    });
}

// A refusal changes nothing but still takes a turn, because replyOf() must read the store on the
// plan queue. It therefore also waits in its account's line like any other command.
void DaemonService::refuse(std::string refusal, Lines lines, WrittenAnswer answer,
                           const Caller& caller) const {
    onPlanQueue(caller, "a refused command", lines,
                [this, refusal = std::move(refusal), lines, answer = std::move(answer)] { answer(replyOf(lines, refusal)); });
}

void DaemonService::logOutcome(const Lines& lines, const std::string& name, const std::optional<std::string>& refusal) {
    if (refusal) {
        lines(LogLevel::notice, fmt::format("The daemon refuses {}: {}", name, *refusal));
    } else {
        lines(LogLevel::notice, fmt::format("The daemon runs {}.", name));
    }
}

}  // namespace kestrand
