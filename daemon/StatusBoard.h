#pragma once
// What the service's reads are answered from, kept off the plan queue: the
// plan store writes a new snapshot whole after every change of what a
// status says (before a command's reply goes out), and a read on any
// thread takes the current one under a short lock. So a status never waits
// behind a command's work, and never says less than a reply already sent.
//
// The filter's health is judged when read, from the snapshot's outcome and
// the time of the read, as the plan queue would judge it then.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "daemon/FilterPushResult.h"
#include "messages/DaemonDamage.h"
#include "plan/HardLockRelease.h"
#include "platform/Date.h"

namespace kestrand {

class StatusBoard {
public:
    struct Snapshot {
        std::optional<HardLockRelease> release;
        std::optional<DaemonDamage> damage;
        std::optional<std::string> saveProblem;
        // The plan's text with ISO 8601 dates, escaped as it stands inside
        // a JSON string, shared with the store; none while damaged.
        std::shared_ptr<const std::string> escapedPlan;
        std::optional<FilterPushResult> filterResult;
        std::int64_t planRevision = 0;
        std::optional<Date> copyAwaitedSince;
    };

    // Replaces the snapshot whole; any thread.
    void publish(std::shared_ptr<const Snapshot> snapshot);
    // The latest snapshot; none before the first publish. Any thread.
    std::shared_ptr<const Snapshot> current() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Snapshot> current_;
};

}  // namespace kestrand
