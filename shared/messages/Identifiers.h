#pragma once
// Names, identifiers and paths that the app, the service and the filter
// share. They must agree across the three programs, so they live here once.

#include <string>
#include <string_view>

namespace kestrand::ids {

// Bundle id of the app; also the desktop-file id and the subsystem of every
// logger in all three programs.
inline constexpr std::string_view appBundleID = "studio.velno.Kestrand";
inline constexpr std::string_view logSubsystem = appBundleID;

// Signing-team identifier; it names the filter's last-resort service name.
inline constexpr std::string_view teamID = "M5RZ7TQ2WX";

// Service names: each names the socket /run/kestrand/<name>.socket.
inline constexpr std::string_view daemonServiceName = "studio.velno.Kestrand.daemon";
inline constexpr std::string_view filterBundleID = "studio.velno.Kestrand.filter";
inline constexpr std::string_view fallbackFilterServiceName = "M5RZ7TQ2WX.studio.velno.Kestrand.filter";

// systemd units that run the two root programs.
inline constexpr std::string_view daemonUnitName = "studio.velno.Kestrand.daemon.service";
inline constexpr std::string_view filterUnitName = "studio.velno.Kestrand.filter.service";

// Labels of the serial queues (strands) named in logs and diagnostics.
inline constexpr std::string_view planQueueLabel = "studio.velno.Kestrand.daemon.plan";
inline constexpr std::string_view updateWatchQueueLabel = "studio.velno.Kestrand.daemon.update-watch";
inline constexpr std::string_view filterListenerQueueLabel = "studio.velno.Kestrand.filter.listener";
inline constexpr std::string_view browserTabsQueueLabel = "studio.velno.Kestrand.browser-tabs";

// Program names; each is also the stem of its info file.
inline constexpr std::string_view appProgram = "kestrand";
inline constexpr std::string_view daemonProgram = "kestrand-daemon";
inline constexpr std::string_view filterProgram = "kestrand-filter";

// Install layout: the prefix plays the app bundle.
inline constexpr std::string_view defaultInstallPrefix = "/opt/kestrand";

// Runtime and state paths of the root programs.
inline constexpr std::string_view socketDirectory = "/run/kestrand";
inline constexpr std::string_view stateFolder = "/var/lib/kestrand";
inline constexpr std::string_view stateFile = "/var/lib/kestrand/state.json";
inline constexpr std::string_view filterPlanCopy = "/var/lib/kestrand-filter/plan.json";

// Keys of the info files (<prefix>/share/kestrand/info/<program>.json).
inline constexpr std::string_view infoBundleIdentifierKey = "CFBundleIdentifier";
inline constexpr std::string_view infoShortVersionKey = "CFBundleShortVersionString";
inline constexpr std::string_view infoBuildKey = "CFBundleVersion";
inline constexpr std::string_view infoNetworkExtensionKey = "NetworkExtension";
inline constexpr std::string_view infoMachServiceNameKey = "NEMachServiceName";

// A service name becomes a file name under the socket directory, so only
// names that cannot leave it and that fit a socket address are usable:
// 1 to 86 characters of letters, digits, ".", "-" and "_", not starting
// with ".".
bool isUsableServiceName(std::string_view name);

// /run/kestrand/<name>.socket; the caller passes a usable name.
std::string socketPath(std::string_view serviceName);

}  // namespace kestrand::ids
