#pragma once
// The service client's connection to the service over the project's IPC
// transport: a Unix socket (/run/kestrand/studio.velno.Kestrand.daemon.socket
// unless a test names another), served by one worker thread. Results are
// handed to the Qt main thread with queued calls.

#include <QObject>

#include <map>
#include <memory>
#include <string>

#include "app/core/DaemonTransport.h"
#include "platform/ipc/Client.h"
#include "platform/ipc/IoThreadPool.h"

namespace kestrand {

class IpcDaemonTransport : public QObject, public DaemonTransport {
    Q_OBJECT

public:
    explicit IpcDaemonTransport(std::string socketPath, QObject* parent = nullptr);
    ~IpcDaemonTransport() override;

    // The installed service's socket.
    static std::string installedSocketPath();

    ConnectionID connection() override;
    void call(ConnectionID connection, const std::string& selector, ipc::Json args,
              std::function<void(ipc::CallResult)> reply) override;
    void callAside(const std::string& selector, ipc::Json args, std::function<void(ipc::CallResult)> reply) override;
    void drop(ConnectionID connection) override;
    void setOnEnded(std::function<void(ConnectionID)> ended) override { onEnded_ = std::move(ended); }

private:
    void ended(ConnectionID connection);
    std::unique_ptr<ipc::Client> makeClient(ipc::IoThreadPool& pool, ConnectionID id, bool reportsEnd);

    std::string socketPath_;
    ipc::IoThreadPool pool_{1};
    // Calls aside run on a worker of their own: their answer is not held up
    // while the main connection's worker reads a large reply.
    ipc::IoThreadPool asidePool_{1};
    std::map<ConnectionID, std::unique_ptr<ipc::Client>> clients_;
    // The connections of calls aside, each until its answer.
    std::map<ConnectionID, std::unique_ptr<ipc::Client>> asides_;
    ConnectionID current_ = 0;
    ConnectionID lastID_ = 0;
    std::function<void(ConnectionID)> onEnded_;
};

}  // namespace kestrand
