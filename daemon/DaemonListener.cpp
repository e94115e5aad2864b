#include "daemon/DaemonListener.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "messages/Protocol.h"

namespace kestrand {

namespace {

ipc::ServerOptions serverOptions(std::shared_ptr<ipc::PeerInspector> inspector) {
    ipc::ServerOptions options;
    options.logCategory = "daemon";
    options.inspector = std::move(inspector);
    return options;
}

// The pid of the caller as read when its connection was accepted; 0 when
// it could not be read.
std::int32_t callerPID(const ipc::Reply& reply) { return static_cast<std::int32_t>(reply.peer().pid); }

DaemonService::Answer answerOf(ipc::Reply reply) {
    return [reply](ipc::Json res) mutable { reply.send(std::move(res)); };
}

}  // namespace

DaemonListener::DaemonListener(asio::any_io_executor executor, const DaemonService& service,
                               ipc::PeerRequirement requirement, std::shared_ptr<ipc::PeerInspector> inspector)
    : executor_(executor),
      service_(service),
      server_(std::move(executor), std::string(kestrandDaemonProtocol().name), std::move(requirement),
              serverOptions(std::move(inspector))) {
    attach();
}

DaemonListener::~DaemonListener() { stop(); }

void DaemonListener::attach() {
    const DaemonService& service = service_;
    server_.handle("pingWithReply:", [&service](const ipc::Json&, ipc::Reply reply) {
        service.pingWithReply(answerOf(std::move(reply)));
    });
    server_.handle("readStatusWithReply:", [&service](const ipc::Json&, ipc::Reply reply) {
        service.readStatusWithReply(answerOf(std::move(reply)));
    });
    server_.handle("startBlockWithBlock:reply:", [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        service.startBlockWithBlock(args, pid, answerOf(std::move(reply)));
    });
    server_.handle("stopBlockWithId:reply:", [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        service.stopBlockWithId(args, pid, answerOf(std::move(reply)));
    });
    server_.handle("saveScheduleWithSchedule:reply:", [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        service.saveScheduleWithSchedule(args, pid, answerOf(std::move(reply)));
    });
    server_.handle("deleteScheduleWithId:reply:", [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        service.deleteScheduleWithId(args, pid, answerOf(std::move(reply)));
    });
    server_.handle("changeListsWithLists:reply:", [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        service.changeListsWithLists(args, pid, answerOf(std::move(reply)));
    });
    server_.handle("changeReleaseWithAction:reply:", [&service](const ipc::Json& args, ipc::Reply reply) {
        service.changeReleaseWithAction(args, answerOf(std::move(reply)));
    });
    server_.onOpened([this](const std::shared_ptr<ipc::ServerConnection>& connection) {
        log_.notice("A connection arrives from process {}.", connection->peer().pid);
    });
    server_.onClosed([this](const std::shared_ptr<ipc::ServerConnection>&) { log_.notice("A connection ends."); });
}

void DaemonListener::open(const std::string& socketPath) {
    const std::filesystem::path folder = std::filesystem::path(socketPath).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::exists(folder, error)) {
        // Normally made by the package's tmpfiles entry; a missing one is
        // made root-only-writable so no one else can put a socket there.
        std::filesystem::create_directories(folder, error);
        if (!error) ::chmod(folder.c_str(), 0755);
    }
    server_.listen(ipc::Listener::bind(executor_, socketPath, socketMode, "daemon"));
}

void DaemonListener::serve(ipc::Connection::Socket socket) { server_.serve(std::move(socket)); }

void DaemonListener::stop() { server_.stop(); }

}  // namespace kestrand
