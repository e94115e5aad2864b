/*
 * Passes handlers, hooks and sockets on to a shared ServerCore, and keeps the listeners so that
 * stop() can end them. Sockets reach the core's accept() either from a listener's accept loop or
 * straight through serve().
 */
#include "platform/ipc/Server.h"

#include "platform/ipc/ServerCore.h"

namespace kestrand::ipc {

Server::Server(asio::any_io_executor executor, std::string protocol, PeerRequirement requirement,
               ServerOptions options)
    : core_(std::make_shared<ServerCore>(std::move(executor), std::move(protocol), std::move(requirement),
                                         std::move(options))) {}

// Runs even after an explicit stop(), so stopping the listeners and the core has to bear being
// repeated.
Server::~Server() { stop(); }

void Server::handle(std::string selector, CallHandler handler) {
    core_->addCall(std::move(selector), std::move(handler));
}

void Server::handleEvent(std::string selector, EventHandler handler) {
    core_->addEvent(std::move(selector), std::move(handler));
}

void Server::onOpened(ConnectionHook hook) { core_->setOpened(std::move(hook)); }

void Server::onClosed(ConnectionHook hook) { core_->setClosed(std::move(hook)); }

void Server::onArrived(ConnectionHook hook) { core_->setArrived(std::move(hook)); }

void Server::onEnded(ConnectionHook hook) { core_->setEnded(std::move(hook)); }

void Server::listen(std::shared_ptr<Listener> listener) {
    listeners_.push_back(listener);
    // The handler holds the core and not the Server, so an accept that runs late still finds a
    // live core after the Server is gone.
    listener->start([core = core_](Connection::Socket socket) { core->accept(std::move(socket)); });
}

void Server::serve(Connection::Socket socket) {
    Connection::Socket onStrand(asio::make_strand(core_->executor()));
    // release() takes the descriptor out of the old socket, so only the new one, bound to its own
    // strand, will close it. A socket that is not open is passed on unopened.
    if (socket.is_open()) onStrand.assign(asio::local::stream_protocol(), socket.release());
    core_->accept(std::move(onStrand));
}

std::vector<std::shared_ptr<ServerConnection>> Server::connections() const { return core_->connections(); }

std::vector<std::string> Server::callSelectors() const { return core_->callSelectors(); }

std::vector<std::string> Server::eventSelectors() const { return core_->eventSelectors(); }

void Server::stop() {
    // Listeners are told first to cut off new sockets; the connections that the core hands back
    // are closed after that.
    for (const auto& listener : listeners_) listener->stop();
    for (const auto& connection : core_->stop()) connection->close();
}

}  // namespace kestrand::ipc

namespace kestrand::ipc {

std::size_t Server::queuedOutFor(uid_t account) const { return core_->budget()->queuedOutFor(account); }

}  // namespace kestrand::ipc
