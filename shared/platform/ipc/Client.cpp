/*
 * Forwards the owner's requests to a shared ClientConnection, which does its work on a strand.
 */
#include "platform/ipc/Client.h"

namespace kestrand::ipc {

// A strand of its own keeps the handlers from overlapping when several threads run the executor.
Client::Client(asio::any_io_executor executor, ClientOptions options)
    : connection_(std::make_shared<ClientConnection>(Connection::Socket(asio::make_strand(executor)),
                                                     std::move(options))) {}

Client::~Client() { close(); }

void Client::connect() {
    // The task shares ownership, so the connection outlives a Client destroyed before it runs.
    asio::post(connection_->executor(), [connection = connection_] { connection->connectToPath(); });
}

void Client::connect(Connection::Socket connectedSocket) {
    // Only the descriptor moves on, because the given socket may be bound to another executor; an
    // unopened one gives -1.
    const int fd = connectedSocket.is_open() ? connectedSocket.release() : -1;
    asio::post(connection_->executor(), [connection = connection_, fd] { connection->useConnectedSocket(fd); });
}

void Client::call(std::string selector, Json args, std::optional<std::chrono::milliseconds> timeout,
                  CallCallback callback) {
    connection_->call(std::move(selector), std::move(args), timeout, std::move(callback));
}

void Client::callWritten(std::string selector, WrittenValues args, std::optional<std::chrono::milliseconds> timeout,
                         CallCallback callback) {
    connection_->callWritten(std::move(selector), std::move(args), timeout, std::move(callback));
}

bool Client::sendEvent(std::string selector, Json args) {
    // True does not mean delivered: a closed connection drops the event and still returns true.
    return connection_->sendEvent(std::move(selector), std::move(args));
}

void Client::close() { connection_->close(); }

bool Client::isOpen() const { return connection_->isOpen(); }

}  // namespace kestrand::ipc
