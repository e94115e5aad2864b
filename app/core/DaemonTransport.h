#pragma once
// How the service client reaches the service: one connection, made on the
// first call that finds none, carrying calls of KestrandDaemonProtocol.
// The Linux form runs the project's IPC client on a worker thread; tests
// use a fake that answers as they script it.
//
// Main thread only. Every callback runs on the main thread, from the
// event loop, never inside the method that caused it.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ipc/CallResult.h"

namespace kestrand {

class DaemonTransport {
public:
    // Identifies one connection; 0 is none.
    using ConnectionID = std::uint64_t;

    virtual ~DaemonTransport() = default;

    // The current connection, made (and connecting) when there is none.
    virtual ConnectionID connection() = 0;
    // Sends one call on `connection` (from connection()). `reply` gets the
    // reply's values, the server's error or the connection's end code; the
    // transport itself never times out.
    virtual void call(ConnectionID connection, const std::string& selector, ipc::Json args,
                      std::function<void(ipc::CallResult)> reply) = 0;
    // One call on a connection of its own, closed after the answer: a
    // short question that must not wait behind a large frame on the
    // current connection. The same connection where there is only one.
    virtual void callAside(const std::string& selector, ipc::Json args, std::function<void(ipc::CallResult)> reply) {
        call(connection(), selector, std::move(args), std::move(reply));
    }
    // Closes the connection if it is still the current one; a later
    // connection() makes a new one.
    virtual void drop(ConnectionID connection) = 0;
    // Called when a connection ended on its own (the peer closed it, it
    // could not be made); with that connection's id.
    virtual void setOnEnded(std::function<void(ConnectionID)> ended) = 0;
};

}  // namespace kestrand
