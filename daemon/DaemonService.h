#pragma once
// The service's side of the app's protocol: the eight calls of
// KestrandDaemonProtocol. Each handler reads its argument, hands the work
// to the plan store on the plan queue, logs the outcome and answers. The
// handlers keep no state: the plan, the release request and the damage
// live in the plan store, so a client may drop and reconnect at any time.
//
// Every call is answered exactly once with the "res" array of the reply,
// through `answer`, which may run on the plan queue. A call is never left
// waiting on the plan queue by the transport's own thread: the work is
// posted there, and the answer goes out when the plan queue has run it.
// The reads (ping, status) do not enter the plan queue: the status is
// written from the store's published snapshot on the caller's thread.
//
// The commands wait for the plan queue account by account (TurnQueue): a
// command waits for at most one command of every other account that has
// some waiting, however many that account sends, so no account can keep
// another's commands from the plan. A command whose caller has gone by its
// turn is dropped without running; once the service stops taking commands
// (stopTaking), every waiting one is dropped, and so is every one that
// comes after. A dropped command's answer is dropped with it (the caller,
// if it still listens, gets the transport's error reply).
//
// Every line a call leaves (its ping, its status, what the daemon runs or
// refuses, what it cannot read) is written through the call's `Lines`, which
// the listener binds to the caller's account: the lines count against that
// account's share, like the lines about its connections, so an account that
// calls in a loop leaves a share and a count, not a line a call.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/PlanQueue.h"
#include "daemon/PlanRules.h"
#include "daemon/PlanStore.h"
#include "daemon/TurnQueue.h"
#include "messages/DaemonCommandReply.h"
#include "platform/Date.h"
#include "platform/Log.h"
#include "platform/ipc/Envelope.h"

namespace kestrand {

class DaemonService {
public:
    using Answer = std::function<void(ipc::Json res)>;
    // An answer whose "res" array is already JSON text, as nlohmann writes
    // it, around the plan's kept text (ipc::Reply::sendWritten).
    using WrittenAnswer = std::function<void(ipc::WrittenValues res)>;
    // Writes one line of a call within its caller's share of lines.
    using Lines = std::function<void(LogLevel level, std::string_view line)>;

    // Who the service is, for the ping and the status.
    struct Identity {
        std::string version;
        std::string buildNumber;
        std::int32_t processID = 0;
        std::string executableFingerprint;
        Date startedAt;
    };

    // Who waits for a command: the account whose turn it waits in, and
    // whether the caller still waits for its answer (none: always).
    struct Caller {
        Caller(TurnQueue::Account account = 0, std::function<bool()> present = nullptr)
            : account(account), present(std::move(present)) {}
        TurnQueue::Account account;
        std::function<bool()> present;
    };

    static inline const std::string unknownID = "Unknown ID.";
    static inline const std::string unknownAction = "Unknown action.";

    DaemonService(PlanQueue queue, PlanStore& store, Identity identity);

    void pingWithReply(const Lines& lines, const Answer& answer) const;
    // `caller.account` is the caller's (its uid): the command waits for the
    // plan queue in that account's turn.
    void readStatusWithReply(Lines lines, WrittenAnswer answer, const Caller& caller = {}) const;
    void startBlockWithBlock(const ipc::Json& args, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                             const Caller& caller = {}) const;
    void stopBlockWithId(const ipc::Json& args, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                         const Caller& caller = {}) const;
    void saveScheduleWithSchedule(const ipc::Json& args, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                                  const Caller& caller = {}) const;
    void deleteScheduleWithId(const ipc::Json& args, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                              const Caller& caller = {}) const;
    void changeListsWithLists(const ipc::Json& args, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                              const Caller& caller = {}) const;
    void changeReleaseWithAction(const ipc::Json& args, Lines lines, WrittenAnswer answer,
                                 const Caller& caller = {}) const;

    // After a command of `account` was queued: whether that account's line
    // is full. Then `wake` runs once it has room again (or the service
    // stops), and the caller sends nothing more meanwhile. Any thread.
    bool waitsForRoom(TurnQueue::Account account, std::function<void()> wake) const;
    // From now on no command is taken: those waiting are dropped (a running
    // one finishes), and so is every one that comes later. Gives how many
    // were dropped. Any thread.
    std::size_t stopTaking();

    // The text of a call's one argument; none when the call carries none.
    static std::optional<std::string> textArgument(const ipc::Json& args);

private:
    // Reads the data argument with `decode`, then runs the rule it gives.
    void runDataCommand(const ipc::Json& args, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                        const Caller& caller, std::string name,
                        const std::function<PlanRules::Rule(const std::string& text)>& decode) const;
    void runIDCommand(const ipc::Json& args, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                      const Caller& caller, std::string name,
                      PlanRules::Rule (*ruleFor)(const Uuid& id)) const;
    void runCommand(PlanRules::Rule rule, std::int32_t callerPID, Lines lines, WrittenAnswer answer,
                    const Caller& caller, std::string name) const;
    void refuse(std::string refusal, Lines lines, WrittenAnswer answer, const Caller& caller) const;
    ipc::WrittenValues statusOf(const Lines& lines, PlanStore::StatusParts parts,
                                std::shared_ptr<const std::string> escapedPlan) const;
    static void logOutcome(const Lines& lines, const std::string& name, const std::optional<std::string>& refusal);
    // On the plan queue: the store's reply with this refusal, as a "res"
    // array; the empty text when it cannot be written.
    ipc::WrittenValues replyOf(const Lines& lines, std::optional<std::string> refusal) const;
    // Runs work on the plan queue in the caller's account's turn, unless
    // the caller has gone by then; a failure there is
    // logged and leaves the answer to the transport's error reply.
    void onPlanQueue(const Caller& caller, std::string what, Lines lines, std::function<void()> work) const;
    // On the plan queue: runs the next command in turn.
    void runNextTurn() const;

    PlanQueue queue_;
    PlanStore& store_;
    Identity identity_;
    // The commands waiting for their turn; each post to the plan queue
    // takes the next one in turn, so there are as many posts as commands.
    mutable std::mutex turnsMutex_;
    mutable TurnQueue turns_;
    bool stopping_ = false;
};

}  // namespace kestrand
