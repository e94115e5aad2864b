/*
 * Carries calls to the service over ipc::Client connections and brings their results back to this
 * object's thread. connection() opens the shared connection when there is none and returns its id,
 * which call() and drop() take; callAside() opens a separate client for one call and discards it
 * after the answer. The clients' callbacks leave the maps alone and only queue work to this
 * object.
 */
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
    asidePool_.stop();
    clients_.clear();
    asides_.clear();
}

std::string IpcDaemonTransport::installedSocketPath() { return ids::socketPath(ids::daemonServiceName); }

std::unique_ptr<ipc::Client> IpcDaemonTransport::makeClient(ipc::IoThreadPool& pool, ConnectionID id, bool reportsEnd) {
    ipc::ClientOptions options;
    options.socketPath = socketPath_;
    options.protocol = "KestrandDaemonProtocol";
    options.logCategory = "daemon";
    if (reportsEnd) {
        options.onClosed = [self = QPointer<IpcDaemonTransport>(this), id](const ipc::CallError&) {
            // Queued, so ended() runs only after connection() has stored the client under this id,
            // even if the connection fails at once.
            QMetaObject::invokeMethod(self, [self, id] { if (self) self->ended(id); }, Qt::QueuedConnection);
        };
    }
    auto client = std::make_unique<ipc::Client>(pool.executor(), std::move(options));
    client->connect();
    return client;
}

DaemonTransport::ConnectionID IpcDaemonTransport::connection() {
    if (current_) return current_;
    // Ids start at 1, which leaves 0 free to mean no current connection; calls aside draw from the
    // same counter.
    const ConnectionID id = ++lastID_;
    clients_[id] = makeClient(pool_, id, true);
    current_ = id;
    return id;
}

void IpcDaemonTransport::callAside(const std::string& selector, ipc::Json args,
                                   std::function<void(ipc::CallResult)> reply) {
    const ConnectionID id = ++lastID_;
    auto client = makeClient(asidePool_, id, false);
    ipc::Client& aside = *client;
    // Stored before the call is made, since the queued answer erases it by this id.
    asides_[id] = std::move(client);
    auto deliver = [self = QPointer<IpcDaemonTransport>(this), id, reply = std::move(reply)](ipc::CallResult result) {
        QMetaObject::invokeMethod(
            self,
            [self, id, reply, result = std::move(result)] {
                // Closed once answered; the client is not destroyed on its
                // own worker thread.
                if (self) self->asides_.erase(id);
                reply(result);
            },
            Qt::QueuedConnection);
    };
    aside.call(selector, std::move(args), std::nullopt, std::move(deliver));
}

void IpcDaemonTransport::call(ConnectionID connection, const std::string& selector, ipc::Json args,
                              std::function<void(ipc::CallResult)> reply) {
    auto deliver = [self = QPointer<IpcDaemonTransport>(this), reply = std::move(reply)](ipc::CallResult result) {
        QMetaObject::invokeMethod(
            self, [reply, result = std::move(result)] { reply(result); }, Qt::QueuedConnection);
    };
    const auto found = clients_.find(connection);
    if (found == clients_.end()) {
        // Even this refusal goes through the queue, so the reply does not run inside call().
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
    // The handler may itself drop the connection and open another. If 3 ended and the handler has
    // moved on to 4, the drop(3) below finds nothing to erase and leaves 4 current.
    if (onEnded_) onEnded_(connection);
    drop(connection);
}

}  // namespace kestrand
