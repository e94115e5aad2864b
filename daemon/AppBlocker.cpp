/*
 * Enforces a plan's app blocks by killing processes. enforcePlan() stores the plan and starts or
 * stops a repeating timer; each tick calls sweep(), which works out the apps blocked at that
 * moment, walks the process table and kills each permitted match. The plan, the timer and the
 * cache of desktop-entry programs are plain members without a lock, so the code that uses them
 * relies on running on one queue.
 */
#include "daemon/AppBlocker.h"

#include <unistd.h>

#include <algorithm>
#include "platform/Precondition.h"

#include "daemon/AppScope.h"
#include "daemon/DesktopExec.h"
#include "daemon/PlanApps.h"
#include "daemon/ProtectedProcesses.h"
#include "messages/Identifiers.h"

namespace kestrand {

AppBlocker::AppBlocker(PlanQueue queue, const ProcessTable& processes, ProcessKiller& killer,
                       const DesktopEntries& entries, const ConsoleUser& consoleUser, Clock clock,
                       std::chrono::milliseconds interval)
    : queue_(std::move(queue)),
      processes_(processes),
      killer_(killer),
      entries_(entries),
      consoleUser_(consoleUser),
      clock_(std::move(clock)),
      interval_(interval) {}

AppBlocker::~AppBlocker() { stopTimer(); }

bool AppBlocker::onQueue() const { return queue_.running_in_this_thread(); }

bool AppBlocker::isOwnApp(const std::string& app) {
    return DesktopExec::withoutDesktopSuffix(app) == ids::appBundleID;
}

void AppBlocker::enforcePlan(const BlockPlan& plan) {
    precondition(onQueue(), "AppBlocker::enforcePlan runs on the plan queue");
    // An equal plan keeps the cached programs, so repeated calls do not read the desktop entries
    // again.
    if (!(plan == plan_)) {
        programs_.clear();
        plan_ = plan;
    }
    if (hasApps(plan_)) {
        startTimer();
        sweep();
    } else {
        stopTimer();
    }
}

void AppBlocker::startTimer() {
    if (timer_) return;
    timer_ = std::make_unique<asio::steady_timer>(queue_);
    // Starting and stopping both raise the number. A tick armed under generation 1 that is still
    // queued after a stop (2) and a restart (3) finds 3 and ends, so two chains of ticks never run
    // side by side.
    ++timerGeneration_;
    timer_->expires_after(interval_);
    scheduleTick();
}

void AppBlocker::stopTimer() {
    if (!timer_) return;
    timer_->cancel();
    timer_.reset();
    ++timerGeneration_;
}

void AppBlocker::scheduleTick() {
    const std::weak_ptr<int> alive = alive_;
    const std::uint64_t generation = timerGeneration_;
    timer_->async_wait([this, alive, generation](const std::error_code& error) {
        // cancel() cannot recall a handler whose wait has already completed. The captured weak
        // pointer is therefore tested first, before any member is read through this.
        if (error || alive.expired()) return;
        if (!timer_ || generation != timerGeneration_) return;
        sweep();
        // Counting from the planned expiry keeps the rhythm free of drift. With a 1000 ms interval
        // and an expiry at 5000, a sweep ending at 5300 gives 6000; one ending at 7400 has missed
        // 6000, so the next tick is at 8400 rather than a burst of late ones.
        auto next = timer_->expiry() + interval_;
        const auto now = asio::steady_timer::clock_type::now();
        if (next < now) next = now + interval_;
        timer_->expires_at(next);
        scheduleTick();
    });
}

std::vector<std::int32_t> AppBlocker::runningPIDs() const { return processes_.runningPIDs(); }

std::optional<std::string> AppBlocker::appPath(std::int32_t pid) const {
    const auto process = processes_.process(pid);
    if (!process) return std::nullopt;
    return process->executable;
}

const std::vector<std::string>& AppBlocker::programsOf(const std::string& app, std::uint32_t uid) {
    auto found = programs_.find(app);
    if (found != programs_.end()) return found->second;
    std::vector<std::string> programs = entries_.programs(app, uid);
    // A launcher or interpreter in an Exec line would name every program
    // it runs; such lines say nothing about this app.
    std::erase_if(programs, [](const std::string& program) {
        const auto name = ProtectedProcesses::fileName(program);
        return ProtectedProcesses::isInterpreter(name) || ProtectedProcesses::isSessionCritical(name);
    });
    // An empty list is cached too. The returned reference stays valid while other apps are added
    // to the map, but not past a clear().
    return programs_.emplace(app, std::move(programs)).first->second;
}

std::optional<std::string> AppBlocker::bundleID(const ProcessInfo& process, const std::set<std::string>& blocked,
                                                std::uint32_t uid) {
    // The unit's id is tried first because it works even when the executable cannot be read. An id
    // that matches no blocked app does not end the search; the program path is still compared.
    if (const auto scopeID = AppScope::desktopID(process.cgroup)) {
        for (const auto& app : blocked) {
            if (DesktopExec::withoutDesktopSuffix(app) == *scopeID) return app;
        }
    }
    if (!process.executable) return std::nullopt;
    for (const auto& app : blocked) {
        const auto& programs = programsOf(app, uid);
        if (std::find(programs.begin(), programs.end(), *process.executable) != programs.end()) return app;
    }
    return std::nullopt;
}

void AppBlocker::sweep() {
    precondition(onQueue(), "AppBlocker::sweep runs on the plan queue");
    std::set<std::string> blocked = blockedApps(plan_, clock_());
    std::erase_if(blocked, [](const std::string& app) { return isOwnApp(app); });
    if (blocked.empty()) return;
    // Only the person at the screen is kept from apps; with nobody there,
    // or root at the console, nothing is killed.
    const auto user = consoleUser_.current();
    if (!user || user->uid == 0) return;
    // The cache is keyed by app alone, so it must be emptied before bundleID() runs for a
    // different user.
    if (cacheUid_ != user->uid) {
        programs_.clear();
        cacheUid_ = user->uid;
    }
    const std::int32_t ownPID = ::getpid();
    for (const std::int32_t pid : runningPIDs()) {
        if (pid < 2 || pid == ownPID) continue;
        const auto process = processes_.process(pid);
        // A process may end between the listing and this read, which then yields nothing.
        if (!process || !ProtectedProcesses::mayKill(*process, user->uid)) continue;
        if (bundleID(*process, blocked, user->uid)) kill(*process);
    }
}

void AppBlocker::kill(const ProcessInfo& process) {
    const KillResult result = killer_.kill(process);
    switch (result.outcome) {
    case KillResult::Outcome::killed:
        // A process matched by its unit alone may have no readable executable, hence the fallback
        // to comm.
        log_.notice("The daemon kills {}, process {}.", process.executable.value_or(process.comm), process.pid);
        break;
    case KillResult::Outcome::gone: break;
    case KillResult::Outcome::failed:
        log_.error("The daemon cannot kill process {}: errno {}", process.pid, result.error);
        break;
    }
}

}  // namespace kestrand
