#include "filter/RuleCache.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "messages/Identifiers.h"
#include "messages/MessageJson.h"
#include "plan/PlanJson.h"
#include "plan/PlanText.h"
#include "platform/AtomicFile.h"

namespace kestrand {

std::filesystem::path RuleCache::defaultDirectory() {
    return std::filesystem::path(std::string(ids::filterPlanCopy)).parent_path();
}

namespace {

// The hosts of several lists one after the other, none of them copied.
class JoinedLists {
public:
    explicit JoinedLists(RuleCache::HostLists lists) : lists_(lists) {}

    class Iterator {
    public:
        Iterator(RuleCache::HostLists lists, std::size_t list) : lists_(lists), list_(list) { skipEnded(); }
        const std::string& operator*() const { return (*lists_[list_])[index_]; }
        Iterator& operator++() {
            ++index_;
            skipEnded();
            return *this;
        }
        bool operator==(const Iterator& other) const { return list_ == other.list_ && index_ == other.index_; }

    private:
        void skipEnded() {
            while (list_ < lists_.size() && index_ == lists_[list_]->size()) {
                ++list_;
                index_ = 0;
            }
        }
        RuleCache::HostLists lists_;
        std::size_t list_;
        std::size_t index_ = 0;
    };

    Iterator begin() const { return Iterator(lists_, 0); }
    Iterator end() const { return Iterator(lists_, lists_.size()); }

private:
    RuleCache::HostLists lists_;
};

}  // namespace

std::shared_ptr<const HostMatcher> RuleCache::buildMatcher(HostLists lists) {
    return std::make_shared<const HostMatcher>(HostMatcher::fromRange(JoinedLists(lists)));
}

RuleCache::RuleCache(std::filesystem::path directory, MatcherBuilder build, std::chrono::milliseconds figuresWindow)
    : file_(std::move(directory) / fileName),
      build_(build ? std::move(build) : MatcherBuilder(buildMatcher)),
      plan_(std::make_shared<const BlockPlan>()),
      blocked_(std::make_shared<const HostMatcher>()),
      figuresLine_(figuresWindow) {
    load();
    worker_ = std::thread([this] { work(); });
}

RuleCache::~RuleCache() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    rebuildAsked_.notify_all();
    rebuildSettled_.notify_all();
    worker_.join();
    std::optional<PlanFigures> last;
    {
        std::lock_guard guard(lock_);
        last = figuresLine_.flush(std::chrono::steady_clock::now());
    }
    if (last) writeFigures(*last);
}

void RuleCache::load() {
    auto read = AtomicFile::read(file_);
    if (read.error) {
        if (read.error->isNotFound())
            log_.notice("The filter has no plan on disk.");
        else
            log_.error("The filter cannot read its plan: {}", read.error->message);
        return;
    }
    try {
        // Read as a message is: the service's own reader, with its depth
        // limit, and the hosts moved out of the value rather than copied.
        auto plan = std::make_shared<const BlockPlan>(
            blockPlanFromJson(parseMessage(read.contents), DateForm::number));
        std::lock_guard guard(lock_);
        plan_ = std::move(plan);
        holdsCopy_ = true;
        awaitsFirstSet_ = true;
        log_.notice("The filter reads {} blocks from disk.", plan_->blocks.size());
    } catch (const std::exception& e) {
        // Left in place: the next push replaces it.
        log_.error("The filter cannot read its plan: {}", e.what());
    }
}

std::shared_ptr<const HostMatcher> RuleCache::blocked(ClockReading now) {
    std::unique_lock guard(lock_);
    if (isOutOfDate(now) && rebuildsAsked_ == rebuildsSettled_) requestRebuild(now);
    // Right after a start there is no earlier set to go on with: the plan
    // from disk is enforced from the first flow on.
    if (awaitsFirstSet_) rebuildSettled_.wait(guard, [this] { return !awaitsFirstSet_ || stopping_; });
    return blocked_;
}

bool RuleCache::isOutOfDate(ClockReading now) const {
    return validUntilPast_ || now.wall >= validUntil_ || now.monotonic >= monotonicValidUntil_;
}

std::uint64_t RuleCache::requestRebuild(ClockReading now) {
    askedAt_ = now;
    ++rebuildsAsked_;
    rebuildAsked_.notify_one();
    return rebuildsAsked_;
}

void RuleCache::waitForRebuild() {
    std::unique_lock guard(lock_);
    rebuildSettled_.wait(guard, [this] { return rebuildsSettled_ == rebuildsAsked_ || stopping_; });
}

void RuleCache::work() {
    std::unique_lock guard(lock_);
    for (;;) {
        while (!stopping_ && rebuildsAsked_ == rebuildsSettled_) {
            const std::optional<MonotonicTime> dueAt = figuresLine_.dueAt();
            if (!dueAt) {
                rebuildAsked_.wait(guard);
            } else if (std::chrono::steady_clock::now() < *dueAt) {
                rebuildAsked_.wait_until(guard, *dueAt);
            } else {
                break;
            }
        }
        if (stopping_) return;
        if (const auto figures = figuresLine_.due(std::chrono::steady_clock::now())) {
            guard.unlock();
            writeFigures(*figures);
            guard.lock();
            continue;
        }
        if (rebuildsAsked_ == rebuildsSettled_) continue;
        const std::uint64_t number = rebuildsAsked_;
        const std::shared_ptr<const BlockPlan> plan = latestPlan();
        const ClockReading at = askedAt_;
        const std::uint64_t clockChanges = clockChanges_;
        guard.unlock();
        std::optional<Rebuilt> rebuilt;
        try {
            rebuilt = rebuild(plan, at);
        } catch (const std::exception& e) {
            log_.error("The filter cannot find the blocked hosts: {}", e.what());
        }
        guard.lock();
        Rebuilt replaced;
        bool changed = false;
        if (!rebuilt) {
            // The set in force stays; the next try comes within a minute.
            replaced = install(Rebuilt{blocked_, blockedSource_, std::nullopt}, at, false);
        } else if (plan == latestPlan()) {
            replaced = install(std::move(*rebuilt), at, clockChanges != clockChanges_);
            changed = replaced.blocked != blocked_;
        }
        // Else a push replaced the plan meanwhile and asked for its own set.
        if (changed) {
            // Before the push that waits for this set returns.
            guard.unlock();
            {
                std::lock_guard observing(observerLock_);
                if (observer_) observer_();
            }
            guard.lock();
        }
        rebuildsSettled_ = number;
        rebuildSettled_.notify_all();
        // Freeing a plan of a million hosts takes a while: not under the
        // lock that flows take.
        guard.unlock();
        replaced = Rebuilt{};
        rebuilt.reset();
        guard.lock();
    }
}

RuleCache::Rebuilt RuleCache::rebuild(const std::shared_ptr<const BlockPlan>& plan, ClockReading at) const {
    // Calendar::current() reads the zone afresh, so a new zone applies here.
    Rebuilt rebuilt{nullptr, SetSource{plan, plan->blockedHostLists(at.wall)}, plan->nextChange(at.wall)};
    // blocked_ and blockedSource_ change only on this thread.
    if (sameHosts(rebuilt.source, blockedSource_)) {
        rebuilt.blocked = blocked_;
        return rebuilt;
    }
    rebuilt.blocked = build_(rebuilt.source.lists);
    if (!rebuilt.blocked) throw std::runtime_error("No set of blocked hosts came out.");
    return rebuilt;
}

// Equal host lists in the same order make equal sets. The same lists of
// the same plan are equal without a look at a single entry.
bool RuleCache::sameHosts(const SetSource& a, const SetSource& b) {
    if (a.lists == b.lists) return true;
    std::size_t countA = 0;
    std::size_t countB = 0;
    for (const auto* list : a.lists) countA += list->size();
    for (const auto* list : b.lists) countB += list->size();
    if (countA != countB) return false;
    auto listB = b.lists.begin();
    std::size_t indexB = 0;
    for (const auto* list : a.lists) {
        for (const auto& host : *list) {
            while ((*listB)->size() == indexB) {
                ++listB;
                indexB = 0;
            }
            if (host != (**listB)[indexB]) return false;
            ++indexB;
        }
    }
    return true;
}

RuleCache::Rebuilt RuleCache::install(Rebuilt rebuilt, ClockReading at, bool clockChangedSince) {
    Rebuilt replaced{std::move(blocked_), std::move(blockedSource_), std::nullopt};
    blocked_ = std::move(rebuilt.blocked);
    blockedSource_ = std::move(rebuilt.source);
    const Date capped = at.wall.adding(validityCap);
    validUntil_ = rebuilt.nextChange ? std::min(capped, *rebuilt.nextChange) : capped;
    monotonicValidUntil_ =
        at.monotonic + std::chrono::duration_cast<MonotonicTime::duration>(std::chrono::duration<double>(validityCap));
    // A time-zone or clock change during the computation may move what is
    // blocked: the next reader asks again.
    validUntilPast_ = clockChangedSince;
    awaitsFirstSet_ = false;
    return replaced;
}

void RuleCache::onSetChange(std::function<void()> observer) {
    std::lock_guard observing(observerLock_);
    observer_ = std::move(observer);
}

std::optional<std::string> RuleCache::update(const FilterPlanPush& push, ClockReading now) {
    // Taken first and held to the end: pushes are taken, and the file
    // written, in the order they came. Flows only ever take lock_.
    std::lock_guard writeGuard(writeLock_);
    if (takesOnlyRevision(push)) return std::nullopt;
    return take(std::make_shared<const BlockPlan>(push.plan), push.revision, now);
}

std::optional<std::string> RuleCache::update(FilterPlanPush&& push, ClockReading now) {
    std::lock_guard writeGuard(writeLock_);
    if (takesOnlyRevision(push)) return std::nullopt;
    const std::optional<std::int64_t> revision = push.revision;
    return take(std::make_shared<const BlockPlan>(std::move(push.plan)), revision, now);
}

bool RuleCache::takesOnlyRevision(const FilterPlanPush& push) {
    {
        std::lock_guard guard(lock_);
        if (!holdsCopy_ || !isSaved_) return false;
    }
    // plan_ changes only under writeLock_, which the caller holds: a large
    // plan is compared without keeping flows waiting on lock_.
    if (!(push.plan == *plan_)) return false;
    std::lock_guard guard(lock_);
    revision_ = push.revision;
    return true;
}

std::optional<std::string> RuleCache::take(std::shared_ptr<const BlockPlan> plan,
                                           std::optional<std::int64_t> revision, ClockReading now) {
    std::uint64_t rebuild = 0;
    {
        std::lock_guard guard(lock_);
        taking_ = plan;
        rebuild = requestRebuild(now);
    }
    // The worker builds the new set while the plan is written.
    auto error = save(*plan);
    std::optional<PlanFigures> figures;
    std::shared_ptr<const BlockPlan> replaced = plan;
    {
        std::unique_lock guard(lock_);
        rebuildSettled_.wait(guard, [&] { return rebuildsSettled_ >= rebuild || stopping_; });
        if (!error) {
            figures = figuresLine_.offer(PlanFigures{plan->blocks.size(), plan->schedules.size(), blocked_->size()},
                                         std::chrono::steady_clock::now());
            // The worker learns when figures held back are due.
            if (figuresLine_.dueAt()) rebuildAsked_.notify_one();
        }
        // In force now: reads and replies see this plan and revision from
        // here on, never before.
        plan_.swap(replaced);
        taking_.reset();
        holdsCopy_ = true;
        isSaved_ = !error;
        revision_ = revision;
    }
    replaced.reset();  // outside the lock, should it be the last reference
    if (error) return error;
    if (figures) writeFigures(*figures);
    return std::nullopt;
}

void RuleCache::writeFigures(const PlanFigures& figures) const {
    log_.notice("The filter keeps {} blocks, {} schedules, {} hosts now.", figures.blocks, figures.schedules,
                figures.hosts);
}

std::optional<std::string> RuleCache::save(const BlockPlan& plan) const {
    auto directory = file_.parent_path();
    std::error_code ec;
    if (directory.has_parent_path()) std::filesystem::create_directories(directory.parent_path(), ec);
    if (ec) return "The filter cannot create " + directory.parent_path().string() + ": " + ec.message();
    if (auto error = AtomicFile::ensurePrivateDirectory(directory, directoryMode)) return error->message;
    // Written straight from the plan, as the service writes its own: the
    // same bytes as its JSON value's, without building a value per host.
    std::string text;
    try {
        text = planText(plan, DateForm::number);
    } catch (const std::exception& e) {
        return std::string("The filter cannot encode its plan: ") + e.what();
    }
    if (auto error = AtomicFile::write(file_, text, fileMode)) return error->message;
    return std::nullopt;
}

void RuleCache::clockChanged(std::string_view name) {
    {
        std::lock_guard guard(lock_);
        validUntilPast_ = true;
        ++clockChanges_;
    }
    log_.notice("The filter finds the blocked hosts again after {}.", name);
}

std::optional<std::int64_t> RuleCache::revision() const {
    std::lock_guard guard(lock_);
    return revision_;
}

bool RuleCache::holdsCopy() const {
    std::lock_guard guard(lock_);
    return holdsCopy_;
}

std::optional<BlockPlan> RuleCache::planCopy() const {
    std::shared_ptr<const BlockPlan> plan;
    {
        std::lock_guard guard(lock_);
        if (!holdsCopy_) return std::nullopt;
        plan = plan_;
    }
    // A plan of a million hosts takes a while to copy: not under the lock
    // that flows take. The held plan never changes; a push replaces it.
    return *plan;
}

}  // namespace kestrand
