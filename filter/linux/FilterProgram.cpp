#include "filter/linux/FilterProgram.h"

#include <cerrno>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "filter/FilterDataProvider.h"
#include "filter/FilterListener.h"
#include "filter/RuleCache.h"
#include "filter/linux/BackgroundSourceFinder.h"
#include "filter/linux/ClockChangeWatch.h"
#include "filter/linux/KernelSocketOwners.h"
#include "filter/linux/PacketPath.h"
#include "filter/linux/RulesetGuard.h"
#include "filter/linux/SourceFillingEvents.h"
#include "filter/linux/SpawnedCommandRunner.h"
#include "messages/Identifiers.h"
#include "messages/InstallLayout.h"
#include "messages/MachServiceName.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/ipc/IoThreadPool.h"
#include "platform/ipc/Listener.h"
#include "platform/linux/ServiceReadiness.h"

namespace kestrand {

namespace {

constexpr int startRetrySeconds = 10;
// How often the rules are looked at while the filter runs: a flushed chain
// is put back within this time.
constexpr int ruleCheckSeconds = 2;
constexpr unsigned listenerThreads = 2;
// Everybody may connect; who may talk is the peer requirement's business.
constexpr mode_t socketMode = 0666;

// The first stop signal, waiting at most `seconds` (forever when negative).
std::optional<int> waitForStop(const sigset_t& signals, int seconds) {
    for (;;) {
        int signal = 0;
        if (seconds < 0) {
            if (sigwait(&signals, &signal) == 0) return signal;
            continue;
        }
        timespec timeout{seconds, 0};
        signal = sigtimedwait(&signals, nullptr, &timeout);
        if (signal > 0) return signal;
        if (errno == EAGAIN) return std::nullopt;
    }
}

}  // namespace

int FilterProgram::run(const sigset_t& stopSignals) {
    Log log("filter");
    auto layout = options_.installPrefix ? InstallLayout(*options_.installPrefix) : InstallLayout::ofRunningProgram();
    auto requirement = options_.peerRequirement.value_or(ipc::PeerRequirement::teamOnly(layout.prefix().string()));
    auto socketPath = options_.socketPath.value_or(ids::socketPath(machServiceName()));

    const auto stateDirectory = options_.stateDirectory.value_or(RuleCache::defaultDirectory());
    // A save of the plan copy cut off by a crash leaves its temporary file.
    if (const std::size_t removed = AtomicFile::removeOrphans(stateDirectory / RuleCache::fileName)) {
        log.notice("The filter removes {} temporary files left by an earlier run.", removed);
    }
    RuleCache cache(stateDirectory);
    ipc::IoThreadPool pool(listenerThreads);
    FilterListener listener(pool.executor(), cache);
    auto server = listener.makeServer(pool.executor(), requirement);
    try {
        // The installed folder is made root's own whatever it was found as.
        const std::string folder = std::filesystem::path(socketPath).parent_path().string();
        if (!folder.empty()) ipc::Listener::secureFolder(folder, folder == ids::socketDirectory, log);
        server->listen(ipc::Listener::bind(pool.executor(), socketPath, socketMode, "filter"));
    } catch (const std::exception& e) {
        log.error("The filter cannot listen: {}", e.what());
        return 1;
    }
    // The copy was read when the cache was made, and the socket answers:
    // the service, started after the filter, finds its copy at once. The
    // network hook comes after, and is retried while it fails.
    tellServiceManagerReady();

    SourceFillingEvents events(listener);
    FilterDataProvider provider(cache, events);
    auto clockWatch = std::make_unique<ClockChangeWatch>(pool.executor(), cache);
    KernelSocketOwners owners;
    BackgroundSourceFinder sources(owners);
    SpawnedCommandRunner runner;
    IptablesRuleset ruleset(runner, IptablesTools::forBackend(options_.backend),
                            RulesetSettings{.queueNumber = options_.queueNumber,
                                            .marks = options_.marks,
                                            .replyLogGroup = options_.replyLogGroup},
                            std::filesystem::exists("/proc/sys/net/ipv6"));
    RulesetGuard guard(ruleset, events);
    NetfilterQueue::Settings queueSettings;
    queueSettings.queueNumber = options_.queueNumber;
    FlowTableLimits limits;
    if (options_.idleFlowSeconds) limits.idleMemory = std::chrono::seconds(*options_.idleFlowSeconds);
    if (options_.heldBytesTotal) limits.heldBytesTotal = *options_.heldBytesTotal;
    if (options_.trackedFlows) limits.trackedFlows = *options_.trackedFlows;
    if (options_.connectionNames) limits.connectionNames = *options_.connectionNames;
    PacketPath path(provider, sources, options_.installRuleset ? &ruleset : nullptr, queueSettings, options_.marks,
                    limits, options_.replyLogGroup);
    // A block reaches the connections open by then, too.
    cache.onSetChange([&path] { path.blockedSetChanged(); });

    std::optional<int> stopSignal;
    while (!stopSignal) {
        if (!path.isRunning()) {
            if (provider.startFilter([&path] { return path.start(); })) {
                stopSignal = waitForStop(stopSignals, startRetrySeconds);
                continue;
            }
        }
        stopSignal = waitForStop(stopSignals, options_.installRuleset ? ruleCheckSeconds : -1);
        if (!stopSignal) guard.check();
    }
    cache.onSetChange({});
    if (path.isRunning()) provider.stopFilter(*stopSignal);
    path.stop();
    clockWatch.reset();
    server->stop();
    pool.stop();
    Log::flush();
    return 0;
}

}  // namespace kestrand
