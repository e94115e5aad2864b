/*
 * Builds the daemon's parts, connects them, and runs them from start() to stop(). Plan work goes
 * through planQueue_, a strand on its own thread, while the sockets, timers and signals use pool_
 * and slow work uses background_. A signal or a changed executable leads to exitOnPlanQueue(),
 * which lets the running plan work finish and then wakes the thread in waitForExit(). That thread
 * gets the status; stopping the parts is left to stop(), which the destructor also calls.
 */
#include "daemon/DaemonProcess.h"

#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "daemon/linux/ExecutableOfProcess.h"
#include "messages/Identifiers.h"
#include "messages/InfoFile.h"
#include "messages/MachServiceName.h"
#include "platform/linux/ServiceReadiness.h"

namespace kestrand {

namespace {

// An explicit requirement replaces the default altogether; the two are not combined.
ipc::PeerRequirement clientRequirement(const DaemonOptions& options, const InstallLayout& layout) {
    if (options.clientRequirement) return ipc::PeerRequirement::parse(*options.clientRequirement);
    return ipc::PeerRequirement::identifierAndTeam(layout.prefix().string());
}

// A snapshot taken while the service is built: the pid is that of the process running this
// constructor.
DaemonService::Identity identityOf(const ServiceValues& values) {
    return DaemonService::Identity{std::string(ServiceValues::versionText()),
                                   std::string(ServiceValues::buildNumberText()), static_cast<std::int32_t>(::getpid()),
                                   values.executableFingerprint(), values.startedAt()};
}

}  // namespace

std::string DaemonProcess::stateFilePath(const DaemonOptions& options) {
    if (options.stateDir) return (*options.stateDir / "state.json").string();
    return stateFileURL().string();
}

std::string DaemonProcess::socketPath(const DaemonOptions& options) {
    return options.socketPath.value_or(ids::socketPath(ids::daemonServiceName));
}

std::string DaemonProcess::filterSocketPath(const DaemonOptions& options) {
    return options.filterSocketPath.value_or(ids::socketPath(machServiceName()));
}

// Members are built in the order the class declares them, whatever the order here. Many take an
// earlier one, such as planQueue_ from planThread_ or lockQueue_ from bundleLock_ and background_,
// so the declarations must keep that order.
DaemonProcess::DaemonProcess(const DaemonOptions& options, const ServiceValues& values)
    : values_(values),
      options_(options),
      planQueue_(asio::make_strand(planThread_.executor())),
      bundleLock_(values.installLayout(), flags_, executableOfProcess, InfoFile::systemReader()),
      lockQueue_(bundleLock_, background_.executor()),
      appBlocker_(planQueue_, processes_, killer_, entries_, consoleUser_),
      appOpener_(values.installLayout(), processes_, consoleUser_, spawner_, background_.executor()),
      transport_(pool_.executor(), filterSocketPath(options)),
      filter_(planQueue_, transport_, Date::now, options.readTimeout.value_or(FilterLink::readTimeout)),
      store_(planQueue_, filter_, lockQueue_,
             storeSetup(options)),
      service_(planQueue_, store_, identityOf(values)),
      listener_(pool_.executor(), service_, clientRequirement(options, values.installLayout())),
      updateWatch_(pool_.executor(), values.executablePath(), values.executableFingerprint(),
                   [this] { exitOnPlanQueue(0, nullptr); }, options.updateInterval.value_or(UpdateWatch::checkInterval)),
      signals_(pool_.executor(), SIGTERM, SIGINT) {}

DaemonProcess::~DaemonProcess() { stop(); }

// Runs while members are still being built, so it only stores callbacks that capture `this` and
// calls none of them.
PlanStore::Setup DaemonProcess::storeSetup(const DaemonOptions& options) {
    PlanStore::Setup setup{StateFile(stateFilePath(options)),
                           [this](const BlockPlan& plan) { appBlocker_.enforcePlan(plan); },
                           [this](const FilterBlockEvent& event, const std::optional<std::string>& appPath) {
                               appOpener_.openAfterDrop(event, appPath);
                           },
                           Date::now, options.refreshInterval.value_or(PlanStore::standardRefreshInterval)};
    setup.atLook = [this] { keepSocket(); };
    return setup;
}

void DaemonProcess::start() {
    // The store's loading is queued first: every command enters the same
    // queue after it, so none can see the plan before the file was read.
    store_.start();
    updateWatch_.start();
    {
        // Held over the whole opening, so keepSocket() cannot find the path missing and make the
        // socket a second time. If open() throws, socketOpen_ stays false and keepSocket() does
        // nothing.
        std::lock_guard guard(socketMutex_);
        listener_.open(socketPath(options_));
        socketOpen_ = true;
    }
    // The socket answers (calls wait behind the loading of the state).
    tellServiceManagerReady();
    waitForSignal();
}

// Waits for one signal and is not renewed, as the first one already leads to the exit. The cancel
// in stop() ends the wait with an error, which must not count as a signal.
void DaemonProcess::waitForSignal() {
    signals_.async_wait([this](const std::error_code& error, int) {
        if (error) return;
        exitOnPlanQueue(0, "The daemon stops.");
    });
}

// Makes the socket again when its file has vanished from the folder. Before start() has opened it
// and after stop() it leaves the path alone.
void DaemonProcess::keepSocket() {
    std::lock_guard guard(socketMutex_);
    if (!socketOpen_) return;
    const std::string path = socketPath(options_);
    std::error_code error;
    // symlink_status() does not follow links, so even a dangling link at the path counts as
    // present.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) return;
    try {
        listener_.open(path);
        socketProblemLogged_ = false;
        log_.notice("The daemon makes its socket {} again.", path);
    } catch (const std::exception& e) {
        // One error line for a run of failures; the next success clears the flag, so a later
        // failure is logged again.
        if (!socketProblemLogged_) log_.error("The daemon cannot make its socket again: {}", e.what());
        socketProblemLogged_ = true;
    }
}

// `why` is read later on the plan queue, so it must be a string that lives on, such as a literal;
// null logs no line.
void DaemonProcess::exitOnPlanQueue(int status, const char* why) {
    // The commands still waiting are dropped (their callers get an error),
    // so the exit waits for the one running, not for every account's line.
    if (const std::size_t dropped = service_.stopTaking(); dropped > 0) {
        log_.notice("The daemon takes no more commands; it drops the {} waiting.", dropped);
    }
    // Behind whatever the plan queue is doing, so a save is never cut off.
    asio::post(planQueue_, [this, status, why] {
        if (why) log_.notice("{}", why);
        // Flushed before the request, because the process may end as soon as waitForExit()
        // returns.
        Log::flush();
        requestExit(status);
    });
}

void DaemonProcess::requestExit(int status) {
    {
        std::lock_guard guard(exitMutex_);
        // The first status stands, as when a signal and an update ask for the exit together.
        if (exitStatus_) return;
        exitStatus_ = status;
    }
    exitChanged_.notify_all();
}

int DaemonProcess::waitForExit() {
    std::unique_lock guard(exitMutex_);
    // The predicate also covers an exit requested before this wait began, and wake-ups without a
    // request.
    exitChanged_.wait(guard, [this] { return exitStatus_.has_value(); });
    return *exitStatus_;
}

void DaemonProcess::stop() {
    // The destructor calls this again after an explicit stop.
    if (stopped_) return;
    stopped_ = true;
    {
        std::lock_guard guard(socketMutex_);
        // Cleared under the same lock as the closing, so a keepSocket() that was waiting cannot
        // open the socket again.
        socketOpen_ = false;
        listener_.stop();
    }
    std::error_code ignored;
    signals_.cancel(ignored);
    pool_.stop();
    background_.stop();
    // Last, because work on the pool posts to the plan queue.
    planThread_.stop();
}

}  // namespace kestrand
