#pragma once
// The filter's packet path as one unit that starts and stops: the kernel
// queue (bound and configured with acknowledgements), the ruleset that
// feeds it and the thread that serves it.
//
// Start binds the queue first, then the log group of servers' answers:
// when another process owns either the start fails before any rule is
// touched, so a second filter (on the same queue or another) can never
// take the rules away from a working one. Then the rules
// of an earlier run are removed and ours loaded; a failure takes back what
// was done. Stop removes the rules first (nothing new is queued or
// logged), then ends the thread, which lets every held packet pass, then
// closes the log and the queue.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "filter/FilterDataProvider.h"
#include "filter/linux/ConntrackNetlink.h"
#include "filter/linux/FlowTable.h"
#include "filter/linux/NetfilterLog.h"
#include "filter/linux/NetfilterQueue.h"
#include "filter/linux/QueueLoop.h"
#include "filter/linux/RawResetSender.h"
#include "filter/linux/Ruleset.h"
#include "filter/linux/RulesetScript.h"
#include "filter/linux/SourceFinder.h"
#include "platform/Log.h"

namespace kestrand {

class PacketPath {
public:
    // `ruleset` may be null: the caller loads the rules itself.
    // `replyLogGroup`: the NFLOG group that the ruleset copies watched
    // servers' answers to.
    PacketPath(const FilterDataProvider& provider, SourceFinder& sources, Ruleset* ruleset,
               NetfilterQueue::Settings queueSettings, FlowMarks marks, FlowTableLimits limits = {},
               std::uint16_t replyLogGroup = RulesetSettings::defaultReplyLogGroup);
    PacketPath(const PacketPath&) = delete;
    PacketPath& operator=(const PacketPath&) = delete;
    ~PacketPath();

    // The reason when the path could not start; nothing is left running then.
    std::optional<std::string> start();
    void stop();
    bool isRunning() const { return loop_ != nullptr; }
    // Safe from any thread, never waits: another set of blocked hosts is
    // in force (RuleCache::onSetChange).
    void blockedSetChanged();

private:
    const FilterDataProvider& provider_;
    SourceFinder& sources_;
    Ruleset* ruleset_;
    NetfilterQueue::Settings queueSettings_;
    FlowMarks marks_;
    FlowTableLimits limits_;
    std::uint16_t replyLogGroup_;
    Log log_{"filter"};

    std::unique_ptr<NetfilterQueue> queue_;
    std::unique_ptr<NetfilterLog> serverAnswers_;
    std::unique_ptr<RawResetSender> resets_;
    std::unique_ptr<ConntrackNetlink> tracking_;
    // Guards loop_ against blockedSetChanged() from other threads.
    std::mutex loopLock_;
    std::unique_ptr<FlowTable> table_;
    std::unique_ptr<QueueLoop> loop_;
};

}  // namespace kestrand
