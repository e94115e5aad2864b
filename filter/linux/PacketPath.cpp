/*
 * Builds the packet path from its parts and takes it down again, with loop_ as the sign that it
 * runs. start() opens the kernel sockets, loads the rules if it was given a ruleset, then makes
 * the reset sender, connection table and flow table and hands them to a queue loop with its own
 * thread. Early failures end the start with their text, while later faults are logged and the path
 * runs with less. loopLock_ covers loop_ only against blockedSetChanged(), so start() and stop()
 * must not overlap each other.
 */
#include "filter/linux/PacketPath.h"

#include <variant>

namespace kestrand {

PacketPath::PacketPath(const FilterDataProvider& provider, SourceFinder& sources, Ruleset* ruleset,
                       NetfilterQueue::Settings queueSettings, NetfilterLog::Settings logSettings, FlowMarks marks,
                       FlowTableLimits limits, std::uint16_t replyLogGroup)
    : provider_(provider),
      sources_(sources),
      ruleset_(ruleset),
      queueSettings_(queueSettings),
      logSettings_(logSettings),
      marks_(marks),
      limits_(limits),
      replyLogGroup_(replyLogGroup) {}

PacketPath::~PacketPath() { stop(); }

std::optional<std::string> PacketPath::start() {
    // A second start while running changes nothing and counts as success.
    if (loop_) return std::nullopt;
    auto opened = NetfilterQueue::open(queueSettings_);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    queue_ = std::move(std::get<std::unique_ptr<NetfilterQueue>>(opened));
    auto logOpened = NetfilterLog::open(logSettings_);
    if (auto* error = std::get_if<std::string>(&logOpened)) {
        queue_.reset();
        return *error;
    }
    packetLog_ = std::move(std::get<std::unique_ptr<NetfilterLog>>(logOpened));
    // Bound before the rules log anything to it.
    NetfilterLog::Settings answerSettings;
    answerSettings.group = replyLogGroup_;
    answerSettings.copyRange = RulesetScript::replyCopyBytes;
    auto answers = NetfilterLog::open(answerSettings);
    if (auto* error = std::get_if<std::string>(&answers))
        log_.error("{}; allowed TLS hellos are decided by their client's next flight.", *error);
    else
        serverAnswers_ = std::move(std::get<std::unique_ptr<NetfilterLog>>(answers));
    if (ruleset_) {
        if (auto error = ruleset_->install()) {
            // Released by hand, because stop() returns at once while loop_ is still null.
            serverAnswers_.reset();
            packetLog_.reset();
            queue_.reset();
            return error;
        }
    }
    // Without its raw sockets the filter still rejects at the client; only
    // the servers' ends stay open.
    resets_ = std::make_unique<RawResetSender>();
    if (auto fault = resets_->openingFault()) log_.error("{}", *fault);
    // Without the connection table a block reaches only connections
    // opened after it.
    tracking_ = std::make_unique<ConntrackNetlink>(marks_);
    if (auto fault = tracking_->openingFault()) log_.error("{}", *fault);
    table_ = std::make_unique<FlowTable>(provider_, sources_, marks_, limits_);
    {
        std::lock_guard guard(loopLock_);
        loop_ = std::make_unique<QueueLoop>(*queue_, *table_, *resets_, tracking_.get(), packetLog_.get(),
                                            serverAnswers_.get());
    }
    // A change of the blocked set that comes between the loop's creation and this call is not
    // lost: the loop keeps it as a flag that its first round reads.
    loop_->start();
    return std::nullopt;
}

void PacketPath::blockedSetChanged() {
    // Held through the call so that stop() cannot destroy the loop under it. The call only sets a
    // flag and writes an event, so the lock is short.
    std::lock_guard guard(loopLock_);
    if (loop_) loop_->blockedSetChanged();
}

void PacketPath::stop() {
    if (!loop_) return;
    if (ruleset_) {
        // A failed removal is only logged, and the rest is still taken down.
        if (auto error = ruleset_->remove()) log_.error("{}", *error);
    }
    loop_->stop();
    // Read once the thread has been joined, so the totals are final, and before table_ goes.
    const auto& counts = table_->counters();
    log_.info("The filter saw {} queued packets and {} copies of SYNs: {} flows allowed, {} dropped, {} closed for "
              "want of room; {} packets held; {} servers not reset because they had not answered; {} hellos let "
              "through watching their server's answer, {} of them settled by it.",
              counts.packets, counts.synCopies, counts.flowsAllowed, counts.flowsDropped, counts.closedOverLimit,
              counts.heldPackets, counts.serverResetsWithheld, counts.flowsWatched, counts.flowsSettledByAnswer);
    {
        // The loop goes first because it refers to the objects released below.
        std::lock_guard guard(loopLock_);
        loop_.reset();
    }
    table_.reset();
    tracking_.reset();
    resets_.reset();
    serverAnswers_.reset();
    packetLog_.reset();
    queue_.reset();
}

}  // namespace kestrand
