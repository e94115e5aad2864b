#pragma once
// Kills the processes of blocked apps. While the plan names apps it looks
// at every running process once a second; a process of the console user
// that belongs to a blocked app (by the app's systemd unit, or by running
// the program of the app's desktop entry) gets the kill signal.
//
// Lives on the plan queue: enforcePlan() and sweep() must run there, and
// the sweep timer fires there.
//
//   AppBlocker blocker(queue, processes, killer, entries, consoleUser);
//   asio::post(queue, [&] { blocker.enforcePlan(plan); });

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "daemon/PlanQueue.h"
#include "daemon/linux/ConsoleUser.h"
#include "daemon/linux/DesktopEntries.h"
#include "daemon/linux/ProcessKiller.h"
#include "daemon/linux/ProcessTable.h"
#include "plan/BlockPlan.h"
#include "platform/Date.h"
#include "platform/Log.h"

namespace kestrand {

class AppBlocker {
public:
    using Clock = std::function<Date()>;
    static constexpr std::chrono::milliseconds sweepInterval{1000};

    AppBlocker(PlanQueue queue, const ProcessTable& processes, ProcessKiller& killer, const DesktopEntries& entries,
               const ConsoleUser& consoleUser, Clock clock = Date::now,
               std::chrono::milliseconds interval = sweepInterval);
    // Must run on the plan queue (or after it stopped running).
    ~AppBlocker();
    AppBlocker(const AppBlocker&) = delete;
    AppBlocker& operator=(const AppBlocker&) = delete;

    // Takes the plan in force. A plan that differs from the last one
    // forgets what the desktop entries said. While the plan names apps the
    // timer runs and every call sweeps at once; otherwise the timer stops.
    void enforcePlan(const BlockPlan& plan);
    // One pass over the running processes.
    void sweep();

    std::vector<std::int32_t> runningPIDs() const;
    // The executable of the process; none when it cannot be read.
    std::optional<std::string> appPath(std::int32_t pid) const;
    // The blocked app (as the plan names it) that the process belongs to,
    // for the user; none when it belongs to none of them.
    std::optional<std::string> bundleID(const ProcessInfo& process, const std::set<std::string>& blocked,
                                        std::uint32_t uid);

    bool isSweeping() const { return timer_ != nullptr; }
    const BlockPlan& plan() const { return plan_; }

    // The app itself is never killed, whatever a list names.
    static bool isOwnApp(const std::string& app);

private:
    void startTimer();
    void stopTimer();
    void scheduleTick();
    void kill(const ProcessInfo& process);
    const std::vector<std::string>& programsOf(const std::string& app, std::uint32_t uid);
    bool onQueue() const;

    Log log_{"daemon"};
    PlanQueue queue_;
    const ProcessTable& processes_;
    ProcessKiller& killer_;
    const DesktopEntries& entries_;
    const ConsoleUser& consoleUser_;
    Clock clock_;
    std::chrono::milliseconds interval_;
    BlockPlan plan_;
    std::unique_ptr<asio::steady_timer> timer_;
    // Tells a tick of a stopped timer from one of the running timer.
    std::uint64_t timerGeneration_ = 0;
    // What each blocked app's desktop entries start, for cacheUid_; read
    // once per plan and user, not once per process and tick.
    std::map<std::string, std::vector<std::string>> programs_;
    std::optional<std::uint32_t> cacheUid_;
    // Ticks hold this weakly, so a tick queued before the blocker went away
    // does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kestrand
