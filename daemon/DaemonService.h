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

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "daemon/PlanQueue.h"
#include "daemon/PlanRules.h"
#include "daemon/PlanStore.h"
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

    // Who the service is, for the ping and the status.
    struct Identity {
        std::string version;
        std::string buildNumber;
        std::int32_t processID = 0;
        std::string executableFingerprint;
        Date startedAt;
    };

    static inline const std::string unknownID = "Unknown ID.";
    static inline const std::string unknownAction = "Unknown action.";

    DaemonService(PlanQueue queue, PlanStore& store, Identity identity);

    void pingWithReply(const Answer& answer) const;
    void readStatusWithReply(WrittenAnswer answer) const;
    void startBlockWithBlock(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer) const;
    void stopBlockWithId(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer) const;
    void saveScheduleWithSchedule(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer) const;
    void deleteScheduleWithId(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer) const;
    void changeListsWithLists(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer) const;
    void changeReleaseWithAction(const ipc::Json& args, WrittenAnswer answer) const;

    // The text of a call's one argument; none when the call carries none.
    static std::optional<std::string> textArgument(const ipc::Json& args);

private:
    // Reads the data argument with `decode`, then runs the rule it gives.
    void runDataCommand(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer, std::string name,
                        const std::function<PlanRules::Rule(const std::string& text)>& decode) const;
    void runIDCommand(const ipc::Json& args, std::int32_t callerPID, WrittenAnswer answer, std::string name,
                      PlanRules::Rule (*ruleFor)(const Uuid& id)) const;
    void runCommand(PlanRules::Rule rule, std::int32_t callerPID, WrittenAnswer answer, std::string name) const;
    void refuse(std::string refusal, WrittenAnswer answer) const;
    ipc::WrittenValues statusOf(PlanStore::StatusParts parts, std::shared_ptr<const std::string> escapedPlan) const;
    void logOutcome(const std::string& name, const std::optional<std::string>& refusal) const;
    // On the plan queue: the store's reply with this refusal, as a "res"
    // array; the empty text when it cannot be written.
    ipc::WrittenValues replyOf(std::optional<std::string> refusal) const;
    // Runs work on the plan queue; a failure there is logged and leaves
    // the answer to the transport's error reply.
    void onPlanQueue(std::string what, std::function<void()> work) const;

    Log log_{"daemon"};
    PlanQueue queue_;
    PlanStore& store_;
    Identity identity_;
};

}  // namespace kestrand
