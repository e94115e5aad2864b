#include "daemon/DaemonListener.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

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

// The caller's account, whose turn its command waits in for the plan.
TurnQueue::Account accountOf(const ipc::Reply& reply) { return static_cast<TurnQueue::Account>(reply.peer().uid); }

// The caller of a command: its account, and whether it still waits for
// the answer (its connection is open and its peer has not hung up, even
// with frames of it unread).
DaemonService::Caller callerOf(const ipc::Reply& reply) {
    return {accountOf(reply), [connection = reply.connection()] { return !connection->peerGone(); }};
}

// After a command was queued: while its account's line is full, its
// connection reads nothing more, so a program that pipelines waits in the
// socket buffers rather than in the service. Its hang-up is still seen
// (peerGone), so what it queued before it went is dropped all the same.
void holdWhileFull(const DaemonService& service, TurnQueue::Account account,
                   const std::shared_ptr<ipc::ServerConnection>& connection) {
    if (service.waitsForRoom(account, [connection] { connection->resumeReading(); })) connection->holdReading();
}

// The call's lines, held to its caller's account's share like the lines
// about its connection. Taken before the reply moves into its answer.
DaemonService::Lines linesOf(const ipc::Reply& reply) {
    return [connection = reply.connection()](LogLevel level, std::string_view line) { connection->logLine(level, line); };
}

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
        const auto lines = linesOf(reply);
        service.pingWithReply(lines, answerOf(std::move(reply)));
    });
    server_.handle(selectors::readStatusWithReply, [&service](const ipc::Json&, ipc::Reply reply) {
        const auto caller = callerOf(reply);
        auto lines = linesOf(reply);
        service.readStatusWithReply(std::move(lines), writtenAnswerOf(std::move(reply)), caller);
    });
    server_.handle(selectors::startBlockWithBlock, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        const auto caller = callerOf(reply);
        const auto connection = reply.connection();
        auto lines = linesOf(reply);
        service.startBlockWithBlock(args, pid, std::move(lines), writtenAnswerOf(std::move(reply)), caller);
        holdWhileFull(service, caller.account, connection);
    });
    server_.handle(selectors::stopBlockWithId, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        const auto caller = callerOf(reply);
        const auto connection = reply.connection();
        auto lines = linesOf(reply);
        service.stopBlockWithId(args, pid, std::move(lines), writtenAnswerOf(std::move(reply)), caller);
        holdWhileFull(service, caller.account, connection);
    });
    server_.handle(selectors::saveScheduleWithSchedule, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        const auto caller = callerOf(reply);
        const auto connection = reply.connection();
        auto lines = linesOf(reply);
        service.saveScheduleWithSchedule(args, pid, std::move(lines), writtenAnswerOf(std::move(reply)), caller);
        holdWhileFull(service, caller.account, connection);
    });
    server_.handle(selectors::deleteScheduleWithId, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        const auto caller = callerOf(reply);
        const auto connection = reply.connection();
        auto lines = linesOf(reply);
        service.deleteScheduleWithId(args, pid, std::move(lines), writtenAnswerOf(std::move(reply)), caller);
        holdWhileFull(service, caller.account, connection);
    });
    server_.handle(selectors::changeListsWithLists, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto pid = callerPID(reply);
        const auto caller = callerOf(reply);
        const auto connection = reply.connection();
        auto lines = linesOf(reply);
        service.changeListsWithLists(args, pid, std::move(lines), writtenAnswerOf(std::move(reply)), caller);
        holdWhileFull(service, caller.account, connection);
    });
    server_.handle(selectors::changeReleaseWithAction, [&service](const ipc::Json& args, ipc::Reply reply) {
        const auto caller = callerOf(reply);
        const auto connection = reply.connection();
        auto lines = linesOf(reply);
        service.changeReleaseWithAction(args, std::move(lines), writtenAnswerOf(std::move(reply)), caller);
        holdWhileFull(service, caller.account, connection);
    });
    // Every served connection leaves its lines, also one that the peer
    // check then refuses (the refusal has a line of its own), within its
    // account's share of lines: a flood of connections leaves a count.
    server_.onArrived([](const std::shared_ptr<ipc::ServerConnection>& connection) {
        connection->logLine(LogLevel::notice, fmt::format("A connection arrives from process {}.", connection->peer().pid));
    });
    server_.onEnded([](const std::shared_ptr<ipc::ServerConnection>& connection) {
        connection->logLine(LogLevel::notice,
                            endsInOrder(connection->closeReason()) ? "A connection ends." : "A connection breaks.");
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
