// The process's service client and filter installer, over the installed
// units and sockets. Made on first use, kept for the life of the process.

#include <QDBusConnection>

#include <filesystem>

#include "app/core/DaemonClient.h"
#include "app/core/FilterInstaller.h"
#include "app/core/linux/IpcDaemonTransport.h"
#include "app/core/linux/SystemdFilterUnit.h"
#include "app/core/linux/SystemdManager.h"
#include "app/core/linux/SystemdServiceRegistration.h"
#include "messages/Identifiers.h"
#include "messages/InstallLayout.h"

namespace kestrand {

namespace {

SystemdManager& systemManager() {
    static auto* manager = new SystemdManager(QDBusConnection::systemBus());
    return *manager;
}

std::filesystem::path ownExecutable() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace

DaemonClient& DaemonClient::shared() {
    static auto* client = new DaemonClient(
        std::make_unique<IpcDaemonTransport>(IpcDaemonTransport::installedSocketPath()),
        std::make_unique<SystemdServiceRegistration>(systemManager(), QString::fromUtf8(ids::daemonUnitName)),
        ContinuousClock::system());
    return *client;
}

FilterInstaller& FilterInstaller::shared() {
    static auto* installer = new FilterInstaller(std::make_unique<SystemdFilterUnit>(
        systemManager(), QString::fromUtf8(ids::filterUnitName), ownExecutable(),
        InstallLayout::standard().appExecutable()));
    return *installer;
}

}  // namespace kestrand
