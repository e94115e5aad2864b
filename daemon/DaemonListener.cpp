#include "daemon/DaemonListener.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "messages/Identifiers.h"
#include "messages/Protocol.h"

namespace kestrand {

namespace {

ipc::ServerOptions serverOptions(std::shared_ptr<ipc::PeerInspector> inspector) {
    ipc::ServerOptions options;
    options.logCategory = "daemon";
    options.inspector = std::move(inspector);
    options.idleTimeout = DaemonListener::idleTimeout;
    return options;
}

// The pid of the caller as read when its connection was accepted; 0 when
// it could not be read.
std::int32_t callerPID(const ipc::Reply& reply) { return static_cast<std::int32_t>(reply.peer().pid); }

DaemonService::Answer answerOf(ipc::Reply reply) {
    return [reply](ipc::Json res) mutable { reply.send(std::move(res)); };
}

DaemonService::WrittenAnswer writtenAnswerOf(ipc::Reply reply) {
    return [reply](ipc::WrittenValues res) mutable { reply.sendWritten(std::move(res)); };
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
    server_.handle(selectors::pingWithReply, [&service](const ipc::Json&, ipc::Reply reply) {
        service.pingWithReply(answerOf(std::move(reply)));
    });
    server_.handle(selectors::readStatusWithReply, [&service](const ipc::Json&, ipc::Reply reply) {
        service.readStatusWithReply(writtenAnswerOf(std::move(reply)));
    });
    server_.handle(selectors::startBlockWithBlock, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        service.startBlockWithBlock(args, pid, writtenAnswerOf(std::move(reply)));
    });
    server_.handle(selectors::stopBlockWithId, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        service.stopBlockWithId(args, pid, writtenAnswerOf(std::move(reply)));
    });
    server_.handle(selectors::saveScheduleWithSchedule, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        service.saveScheduleWithSchedule(args, pid, writtenAnswerOf(std::move(reply)));
    });
    server_.handle(selectors::deleteScheduleWithId, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        service.deleteScheduleWithId(args, pid, writtenAnswerOf(std::move(reply)));
    });
    server_.handle(selectors::changeListsWithLists, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        service.changeListsWithLists(args, pid, writtenAnswerOf(std::move(reply)));
    });
    server_.handle(selectors::changeReleaseWithAction, [&service](const ipc::Json& args, ipc::Reply reply) {
        service.changeReleaseWithAction(args, writtenAnswerOf(std::move(reply)));
    });
    // Every accepted connection leaves its lines, also one that the peer
    // check then refuses (the refusal has a line of its own).
    server_.onArrived([this](const std::shared_ptr<ipc::ServerConnection>& connection) {
        log_.notice("A connection arrives from process {}.", connection->peer().pid);
    });
    server_.onEnded([this](const std::shared_ptr<ipc::ServerConnection>& connection) {
        if (endsInOrder(connection->closeReason())) {
            log_.notice("A connection ends.");
        } else {
            log_.notice("A connection breaks.");
        }
    });
}

bool DaemonListener::endsInOrder(ipc::Connection::CloseReason reason) {
    // The peer closed, or this side did (a refusal, a stop, a silent peer):
    // the connection ends. Anything else cut it off: it breaks.
    return reason == ipc::Connection::CloseReason::peerClosed || reason == ipc::Connection::CloseReason::closedHere;
}

void DaemonListener::open(const std::string& socketPath) {
    const std::string folder = std::filesystem::path(socketPath).parent_path().string();
    // Normally made by the package's tmpfiles entry. The installed folder
    // is made the service's own whatever it was found as; any other folder
    // (a test's) must already be fit.
    if (!folder.empty()) ipc::Listener::secureFolder(folder, folder == ids::socketDirectory, log_);
    server_.listen(ipc::Listener::bind(executor_, socketPath, socketMode, "daemon"));
}

void DaemonListener::serve(ipc::Connection::Socket socket) { server_.serve(std::move(socket)); }

void DaemonListener::stop() { server_.stop(); }

}  // namespace kestrand
