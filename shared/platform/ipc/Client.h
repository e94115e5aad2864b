#pragma once
// The calling end of a protocol: one connection to a server's socket.
//
//   ClientOptions options;
//   options.socketPath = path;
//   options.protocol = "KestrandDaemonProtocol";
//   options.onClosed = [](const CallError& e) { ... };
//   Client client(pool.executor(), std::move(options));
//   client.connect();
//   client.call("pingWithReply:", Json::array(), std::chrono::seconds(3), [](CallResult r) { ... });
//
// Threads: every method may be called from any thread. Every callback (call
// results, onEvent, onClosed) runs on the connection's strand, a thread of
// the executor given here, never inside the method that caused it; callbacks
// of one client never run at the same time. A GUI hands results on to its
// own thread from there.
//
// Lifetime: one Client is one connection. After it ends (onClosed) every
// further call fails at once with the code it ended with; make a new Client
// to connect again.
// Destroying the Client closes the connection; pending callbacks then run
// with 4099 on the executor, so they must not touch what the owner destroys
// with the Client unless they hold it themselves.

#include <asio.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/CallResult.h"
#include "platform/ipc/ClientConnection.h"
#include "platform/ipc/ClientOptions.h"

namespace kestrand::ipc {

class Client {
public:
    using CallCallback = ClientConnection::CallCallback;

    Client(asio::any_io_executor executor, ClientOptions options);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();

    // Connects to options.socketPath. Calls made before or meanwhile wait.
    void connect();
    // Uses a socket that is already connected (one end of a socketpair).
    void connect(Connection::Socket connectedSocket);

    // Calls `selector` with `args` (a JSON array). The callback runs exactly
    // once with the reply's values, the server's error (code and message),
    // -1 when `timeout` ran out first, or the connection's end code. No
    // timeout means the call waits until a reply or the end of the
    // connection.
    void call(std::string selector, Json args, std::optional<std::chrono::milliseconds> timeout,
              CallCallback callback);

    // Sends a one-way event. False when args is no array or too large.
    // The same with the arguments written beforehand as one JSON array's
    // text; a shared part of it (a plan's kept text) is sent from where it
    // is kept.
    void callWritten(std::string selector, WrittenValues args, std::optional<std::chrono::milliseconds> timeout,
                     CallCallback callback);
    bool sendEvent(std::string selector, Json args);

    void close();
    bool isOpen() const;

private:
    std::shared_ptr<ClientConnection> connection_;
};

}  // namespace kestrand::ipc
