#include "filter/RuleCache.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <system_error>

#include "messages/Identifiers.h"
#include "plan/PlanJson.h"
#include "platform/AtomicFile.h"

namespace kestrand {

std::filesystem::path RuleCache::defaultDirectory() {
    return std::filesystem::path(std::string(ids::filterPlanCopy)).parent_path();
}

RuleCache::RuleCache(std::filesystem::path directory)
    : file_(std::move(directory) / fileName), blocked_(std::make_shared<const HostMatcher>()) {
    load();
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
        auto plan = blockPlanFromJson(nlohmann::json::parse(read.contents), DateForm::number);
        std::lock_guard guard(lock_);
        plan_ = std::move(plan);
        holdsCopy_ = true;
        log_.notice("The filter reads {} blocks from disk.", plan_.blocks.size());
    } catch (const std::exception& e) {
        // Left in place: the next push replaces it.
        log_.error("The filter cannot read its plan: {}", e.what());
    }
}

std::shared_ptr<const HostMatcher> RuleCache::blocked(ClockReading now) {
    std::lock_guard guard(lock_);
    if (isOutOfDate(now)) recompute(now);
    return blocked_;
}

bool RuleCache::isOutOfDate(ClockReading now) const {
    return validUntilPast_ || now.wall >= validUntil_ || now.monotonic >= monotonicValidUntil_;
}

void RuleCache::recompute(ClockReading now) {
    // Calendar::current() reads the zone afresh, so a new zone applies here.
    blocked_ = std::make_shared<const HostMatcher>(HostMatcher::fromRange(plan_.blockedHosts(now.wall)));
    auto capped = now.wall.adding(validityCap);
    auto next = plan_.nextChange(now.wall);
    validUntil_ = next ? std::min(capped, *next) : capped;
    monotonicValidUntil_ =
        now.monotonic + std::chrono::duration_cast<MonotonicTime::duration>(std::chrono::duration<double>(validityCap));
    validUntilPast_ = false;
}

std::optional<std::string> RuleCache::update(const FilterPlanPush& push, ClockReading now) {
    // Taken first and held to the end: the file gets the pushed plans in
    // the order they came. Flows only ever take lock_.
    std::lock_guard writeGuard(writeLock_);
    BlockPlan toSave;
    std::size_t hostCount = 0;
    {
        std::lock_guard guard(lock_);
        revision_ = push.revision;
        if (push.plan == plan_ && holdsCopy_ && isSaved_) return std::nullopt;
        plan_ = push.plan;
        holdsCopy_ = true;
        recompute(now);
        isSaved_ = false;
        toSave = plan_;
        hostCount = blocked_->domains().size();
    }
    if (auto error = save(toSave)) return error;
    {
        // Still the plan just written: every change of plan_ holds writeLock_.
        std::lock_guard guard(lock_);
        isSaved_ = true;
    }
    log_.notice("The filter keeps {} blocks, {} schedules, {} hosts now.", toSave.blocks.size(),
                toSave.schedules.size(), hostCount);
    return std::nullopt;
}

std::optional<std::string> RuleCache::save(const BlockPlan& plan) const {
    auto directory = file_.parent_path();
    std::error_code ec;
    if (directory.has_parent_path()) std::filesystem::create_directories(directory.parent_path(), ec);
    if (ec) return "The filter cannot create " + directory.parent_path().string() + ": " + ec.message();
    if (auto error = AtomicFile::ensurePrivateDirectory(directory, directoryMode)) return error->message;
    std::string text;
    try {
        text = toJson(plan, DateForm::number).dump();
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
    std::lock_guard guard(lock_);
    if (!holdsCopy_) return std::nullopt;
    return plan_;
}

}  // namespace kestrand
