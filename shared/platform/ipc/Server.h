#pragma once
// The serving end of a protocol: a table of call and event handlers behind
// one or more listeners. Every connection is checked against the peer
// requirement when its hello arrives (credentials were read at accept) and
// then served on a strand of its own; handlers of different connections run
// side by side when the executor has several threads.
//
//   IoThreadPool pool(4);
//   ServerOptions options;
//   options.logCategory = "daemon";
//   Server server(pool.executor(), "KestrandDaemonProtocol",
//                 PeerRequirement::identifierAndTeam("/opt/kestrand"), options);
//   server.handle("pingWithReply:", [](const Json&, Reply reply) { reply.send(Json::array({"0.1"})); });
//   server.listen(Listener::bind(pool.executor(), path, 0666));
//
// Set every handler before the first listen() or serve(); afterwards the
// tables are fixed (setting one throws std::logic_error).

#include <asio.hpp>

#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/Listener.h"
#include "platform/ipc/PeerRequirement.h"
#include "platform/ipc/Reply.h"
#include "platform/ipc/ServerConnection.h"
#include "platform/ipc/ServerOptions.h"

namespace kestrand::ipc {

class ServerCore;

class Server {
public:
    Server(asio::any_io_executor executor, std::string protocol, PeerRequirement requirement,
           ServerOptions options = {});
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    // Stops: listeners and connections close.
    ~Server();

    // The handler of a call selector; an unknown selector gets an error reply.
    void handle(std::string selector, CallHandler handler);
    // The handler of an event selector; an unknown event is ignored.
    void handleEvent(std::string selector, EventHandler handler);
    // The selectors that have a call handler, and those that have an event
    // handler, in the order of their names: what a protocol's table is held
    // against.
    std::vector<std::string> callSelectors() const;
    std::vector<std::string> eventSelectors() const;
    // Called on the connection's strand after a connection is welcomed, and
    // when a welcomed connection closes (for lists of subscribers).
    void onOpened(ConnectionHook hook);
    void onClosed(ConnectionHook hook);
    // Called on the connection's strand for every accepted connection when
    // it begins (before its hello) and when it ends, welcomed or not; the
    // end's cause is connection->closeReason(). For log lines.
    void onArrived(ConnectionHook hook);
    void onEnded(ConnectionHook hook);

    // Serves every connection the listener accepts.
    void listen(std::shared_ptr<Listener> listener);
    // Serves one socket that is already connected (a socketpair); it is
    // moved onto a strand of its own.
    void serve(Connection::Socket socket);

    // The welcomed or still greeting connections that are open.
    std::vector<std::shared_ptr<ServerConnection>> connections() const;
    // Bytes of frames queued for an account's connections and not yet
    // written, over all of them (for tests and logs).
    std::size_t queuedOutFor(uid_t account) const;

    // Stops accepting and closes every connection; idempotent. No handler or
    // hook starts after stop() returns, but one that is running finishes on
    // its strand: what handlers capture must live until then (until the
    // executor has stopped, to be sure). A Reply kept by a handler may still
    // be answered; the answer is dropped.
    void stop();

private:
    std::shared_ptr<ServerCore> core_;
    std::vector<std::shared_ptr<Listener>> listeners_;
};

}  // namespace kestrand::ipc
