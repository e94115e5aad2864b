#pragma once
// The filter's only store of the plan: its copy of the plan with the
// revision of the last push, the hosts blocked at the moment and how long
// that set may be used, and the copy on disk ("plan.json") that lets the
// filter enforce the plan from its first flow after a restart.
//
// Every member is safe from any thread. One short lock guards the fields;
// flows copy the blocked set (a shared pointer) under it and match outside.
// A push's plan is written to the file and made into a set while the plan
// in force stays the copy and revision that reads see; it replaces them
// once its set is in force and the write is done, and the push returns
// then. New flows never wait for the disk; a second lock keeps pushes, and
// so writes, in order.
//
// The blocked set is out of date at the plan's next change, at the latest
// 60 s after the last computation on either clock (so a wall clock set back
// cannot keep a stale set), at once after a time-zone or clock change, and
// when a push changes the plan. A set of a million hosts takes a good part
// of a second to build, so no flow ever builds one: the reader that finds
// the set out of date asks the cache's worker thread for a new one and goes
// on with the set in force, which the worker replaces when the new one is
// ready. Most rebuilds find the same hosts as before; then the set in force
// stays (the same object) and only its validity moves. A push returns once
// its plan is in force. Only right after a start, before the plan from disk
// has ever been turned into a set, does a flow wait for the first one.
//
// The line on the figures of the plan in force is paced by PlanFiguresLine:
// written when they change, at most once a window; the worker writes the
// figures held back when their window ends, and the cache its last ones
// when it goes.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "filter/ClockReading.h"
#include "filter/PlanFiguresLine.h"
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

    // Makes the matcher of a blocked set from its host lists, on the
    // worker thread.
    using HostLists = std::span<const std::vector<std::string>* const>;
    using MatcherBuilder = std::function<std::shared_ptr<const HostMatcher>(HostLists lists)>;
    static std::shared_ptr<const HostMatcher> buildMatcher(HostLists lists);

    // Reads the copy in `directory` (logged; an unreadable copy leaves the
    // cache empty and the file untouched for the next push to replace).
    // `figuresWindow`: the least time between two lines on the figures.
    explicit RuleCache(std::filesystem::path directory = defaultDirectory(), MatcherBuilder build = {},
                       std::chrono::milliseconds figuresWindow = PlanFiguresLine::defaultWindow);
    // Waits for a rebuild that runs, and writes figures still held back.
    ~RuleCache();

    RuleCache(const RuleCache&) = delete;
    RuleCache& operator=(const RuleCache&) = delete;

    // The set in force; when it is out of date a rebuild for `now` starts
    // on the worker and this one is still returned. Never null.
    std::shared_ptr<const HostMatcher> blocked(ClockReading now);

    // Takes a pushed plan: unless the plan equals the held, saved copy,
    // writes it while the worker builds its set; when that set is in force
    // the plan and the push's revision become the copy and the revision,
    // and it returns. Returns the description of a failed write, else
    // nothing; the new plan is in force either way.
    std::optional<std::string> update(const FilterPlanPush& push, ClockReading now);
    std::optional<std::string> update(FilterPlanPush&& push, ClockReading now);

    // Waits until no rebuild is asked for or running.
    void waitForRebuild();

    // Called on the cache's worker each time another set of blocked hosts
    // comes into force (a push that changes what is blocked, a block that
    // starts or ends), with no lock of the cache held; the push that
    // brought the set returns after the call. An empty function stops the
    // calls; once this returns, no call to the one before runs.
    void onSetChange(std::function<void()> observer);

    // A time-zone or clock change: the next reader recomputes.
    void clockChanged(std::string_view name);

    // The revision of the last push taken: none before the first, and
    // never that of a push still being taken.
    std::optional<std::int64_t> revision() const;
    bool holdsCopy() const;
    // The plan when the cache holds a copy (from disk or a push taken); a
    // push still being taken is not in it yet.
    std::optional<BlockPlan> planCopy() const;

    const std::filesystem::path& file() const { return file_; }

private:
    // What the set in force was built from: its plan (kept alive for the
    // comparison) and the host lists of that plan it holds.
    struct SetSource {
        std::shared_ptr<const BlockPlan> plan;
        std::vector<const std::vector<std::string>*> lists;
    };
    // A set made for one plan and one moment.
    struct Rebuilt {
        std::shared_ptr<const HostMatcher> blocked;
        SetSource source;
        std::optional<Date> nextChange;
    };

    void load();
    // Both run with writeLock_ held.
    bool takesOnlyRevision(const FilterPlanPush& push);
    std::optional<std::string> take(std::shared_ptr<const BlockPlan> plan,
                                    std::optional<std::int64_t> revision, ClockReading now);
    // Run with lock_ held.
    bool isOutOfDate(ClockReading now) const;
    // The plan the blocked set is made for: the one being taken, else the
    // held one.
    const std::shared_ptr<const BlockPlan>& latestPlan() const { return taking_ ? taking_ : plan_; }
    std::uint64_t requestRebuild(ClockReading now);
    // Returns what it replaced, for the caller to free after the lock.
    Rebuilt install(Rebuilt rebuilt, ClockReading at, bool clockChangedSince);
    // The worker; rebuild() runs without lock_.
    void work();
    Rebuilt rebuild(const std::shared_ptr<const BlockPlan>& plan, ClockReading at) const;
    static bool sameHosts(const SetSource& a, const SetSource& b);
    // Runs with writeLock_ held and lock_ not held.
    std::optional<std::string> save(const BlockPlan& plan) const;
    // Without lock_.
    void writeFigures(const PlanFigures& figures) const;

    Log log_{"filter"};
    std::filesystem::path file_;
    MatcherBuilder build_;

    mutable std::mutex lock_;
    std::shared_ptr<const BlockPlan> plan_;  // never null; replaced whole by a push taken
    // The plan of the push being taken (made into a set and written); null
    // between pushes. Set and cleared only under writeLock_ too.
    std::shared_ptr<const BlockPlan> taking_;
    bool holdsCopy_ = false;
    bool isSaved_ = true;
    std::optional<std::int64_t> revision_;
    std::shared_ptr<const HostMatcher> blocked_;
    SetSource blockedSource_;  // written only by whoever installs a set
    bool validUntilPast_ = true;  // out of date until the next computation
    Date validUntil_;
    MonotonicTime monotonicValidUntil_;
    // Rebuilds asked for and settled (installed, or overtaken by a newer
    // plan), numbered in order; the worker builds for the latest request.
    std::uint64_t rebuildsAsked_ = 0;
    std::uint64_t rebuildsSettled_ = 0;
    ClockReading askedAt_{};
    // Counts time-zone and clock changes, so that a set whose computation
    // began before one stays out of date.
    std::uint64_t clockChanges_ = 0;
    // A copy from disk that has not yet been made into a set.
    bool awaitsFirstSet_ = false;
    bool stopping_ = false;
    // Paced on the real monotonic clock: it is about the journal's rate,
    // not about what is blocked when.
    PlanFiguresLine figuresLine_;
    // Wakes the worker for a rebuild, for figures held back, or to stop.
    std::condition_variable rebuildAsked_;
    std::condition_variable rebuildSettled_;

    // Guards observer_ and is held while it runs; never with lock_.
    std::mutex observerLock_;
    std::function<void()> observer_;

    // Held across a whole push, outside lock_, so pushes and their writes
    // land in order.
    std::mutex writeLock_;
    std::thread worker_;  // last: starts once everything above is made
};

}  // namespace kestrand
