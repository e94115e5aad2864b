#include "app/core/linux/IpcDaemonTransport.h"

#include <QMetaObject>
#include <QPointer>

#include "messages/Identifiers.h"

namespace kestrand {

IpcDaemonTransport::IpcDaemonTransport(std::string socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

IpcDaemonTransport::~IpcDaemonTransport() {
    // Stop the worker first, so that no callback is handed over while the
    // connections go away; calls queued to this object die with it.
    pool_.stop();
    clients_.clear();
}

std::string IpcDaemonTransport::installedSocketPath() { return ids::socketPath(ids::daemonServiceName); }

DaemonTransport::ConnectionID IpcDaemonTransport::connection() {
    if (current_) return current_;
    const ConnectionID id = ++lastID_;
    ipc::ClientOptions options;
    options.socketPath = socketPath_;
    options.protocol = "KestrandDaemonProtocol";
    options.logCategory = "daemon";
    options.onClosed = [self = QPointer<IpcDaemonTransport>(this), id](const ipc::CallError&) {
        QMetaObject::invokeMethod(self, [self, id] { if (self) self->ended(id); }, Qt::QueuedConnection);
    };
    auto client = std::make_unique<ipc::Client>(pool_.executor(), std::move(options));
    client->connect();
    clients_[id] = std::move(client);
    current_ = id;
    return id;
}

void IpcDaemonTransport::call(ConnectionID connection, const std::string& selector, ipc::Json args,
                              std::function<void(ipc::CallResult)> reply) {
    auto deliver = [self = QPointer<IpcDaemonTransport>(this), reply = std::move(reply)](ipc::CallResult result) {
        QMetaObject::invokeMethod(
            self, [reply, result = std::move(result)] { reply(result); }, Qt::QueuedConnection);
    };
    const auto found = clients_.find(connection);
    if (found == clients_.end()) {
        deliver(ipc::CallError{ipc::CallError::invalid, "The connection is closed."});
        return;
    }
    found->second->call(selector, std::move(args), std::nullopt, std::move(deliver));
}

void IpcDaemonTransport::drop(ConnectionID connection) {
    if (current_ == connection) current_ = 0;
    clients_.erase(connection);
}

void IpcDaemonTransport::ended(ConnectionID connection) {
    if (onEnded_) onEnded_(connection);
    drop(connection);
}

}  // namespace kestrand
