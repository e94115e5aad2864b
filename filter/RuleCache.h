#pragma once
// The filter's only store of the plan: its copy of the plan with the
// revision of the last push, the hosts blocked at the moment and how long
// that set may be used, and the copy on disk ("plan.json") that lets the
// filter enforce the plan from its first flow after a restart.
//
// Every member is safe from any thread. One short lock guards the fields;
// flows copy the blocked set (a shared pointer) under it and match outside.
// A push swaps the plan under the lock and writes the file after letting go
// of it, so new flows never wait for the disk; a second lock keeps writes
// in push order.
//
// The blocked set is recomputed lazily by the next reader: at the plan's
// next change, at the latest 60 s after the last computation on either
// clock (so a wall clock set back cannot keep a stale set), and at once
// after a time-zone or clock change.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "filter/ClockReading.h"
#include "messages/FilterPlanPush.h"
#include "plan/BlockPlan.h"
#include "plan/HostMatcher.h"
#include "platform/Log.h"

namespace kestrand {

class RuleCache {
public:
    static constexpr double validityCap = 60.0;  // seconds, on both clocks

    static std::filesystem::path defaultDirectory();  // /var/lib/kestrand-filter
    static constexpr const char* fileName = "plan.json";
    static constexpr mode_t directoryMode = 0700;
    static constexpr mode_t fileMode = 0600;

    // Reads the copy in `directory` (logged; an unreadable copy leaves the
    // cache empty and the file untouched for the next push to replace).
    explicit RuleCache(std::filesystem::path directory = defaultDirectory());

    RuleCache(const RuleCache&) = delete;
    RuleCache& operator=(const RuleCache&) = delete;

    // The hosts blocked now; recomputed first when out of date. Never null.
    std::shared_ptr<const HostMatcher> blocked(ClockReading now);

    // Takes a pushed plan: records the revision (always), and unless the
    // plan equals the held, saved copy, enforces it at once and writes it.
    // Returns the description of a failed write, else nothing; the new plan
    // stays in force either way.
    std::optional<std::string> update(const FilterPlanPush& push, ClockReading now);

    // A time-zone or clock change: the next reader recomputes.
    void clockChanged(std::string_view name);

    std::optional<std::int64_t> revision() const;
    bool holdsCopy() const;
    // The plan when the cache holds a copy (from disk or a push).
    std::optional<BlockPlan> planCopy() const;

    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    // Both run with lock_ held.
    void recompute(ClockReading now);
    bool isOutOfDate(ClockReading now) const;
    // Runs with writeLock_ held and lock_ not held.
    std::optional<std::string> save(const BlockPlan& plan) const;

    Log log_{"filter"};
    std::filesystem::path file_;

    mutable std::mutex lock_;
    BlockPlan plan_;
    bool holdsCopy_ = false;
    bool isSaved_ = true;
    std::optional<std::int64_t> revision_;
    std::shared_ptr<const HostMatcher> blocked_;
    bool validUntilPast_ = true;  // forces a computation at the next read
    Date validUntil_;
    MonotonicTime monotonicValidUntil_;

    // Held across a whole push, outside lock_, so writes land in push order.
    std::mutex writeLock_;
};

}  // namespace kestrand
