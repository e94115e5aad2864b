/*
 * Wraps one IPC client per connection behind the transport's interface. connect() gathers the
 * socket path, the protocol name and the caller's handlers into the client's options, and the
 * connection then hands each call on to its client unchanged.
 */
#include "daemon/IpcFilterTransport.h"

#include "messages/Protocol.h"
#include "platform/ipc/Client.h"

namespace kestrand {

namespace {

class IpcFilterConnection final : public FilterTransport::Connection {
public:
    IpcFilterConnection(asio::any_io_executor executor, ipc::ClientOptions options)
        : client_(std::move(executor), std::move(options)) {
        // Connecting starts in the constructor, so the handlers must already be in the options by
        // then; the caller has no separate step to open the connection.
        client_.connect();
    }

    void call(std::string selector, ipc::Json args, std::optional<std::chrono::milliseconds> timeout,
              std::function<void(ipc::CallResult)> callback) override {
        client_.call(std::move(selector), std::move(args), timeout, std::move(callback));
    }

    void callWritten(std::string selector, ipc::WrittenValues args, std::optional<std::chrono::milliseconds> timeout,
                     std::function<void(ipc::CallResult)> callback) override {
        client_.callWritten(std::move(selector), std::move(args), timeout, std::move(callback));
    }

    void close() override { client_.close(); }

private:
    // Owned by value: the client lives exactly as long as the connection object that connect()
    // shares out.
    ipc::Client client_;
};

}  // namespace

IpcFilterTransport::IpcFilterTransport(asio::any_io_executor executor, std::string socketPath)
    : executor_(std::move(executor)), socketPath_(std::move(socketPath)) {}

std::shared_ptr<FilterTransport::Connection> IpcFilterTransport::connect(Handlers handlers) {
    ipc::ClientOptions options;
    options.socketPath = socketPath_;
    options.protocol = std::string(kestrandFilterProtocol().name);
    options.logCategory = "daemon";
    // The handlers are moved out, not copied; `handlers` is spent after these two lines.
    options.onEvent = std::move(handlers.onEvent);
    options.onClosed = std::move(handlers.onClosed);
    return std::make_shared<IpcFilterConnection>(executor_, std::move(options));
}

}  // namespace kestrand
