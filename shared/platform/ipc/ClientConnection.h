#pragma once
// The calling end of one connection: sends the hello first, numbers the
// calls, matches replies to them by id and times each one out. For every
// call exactly one of reply, error and time-out reaches its callback: the
// first one wins and whatever comes later for that id is ignored. Every
// callback runs on this connection's strand.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/CallResult.h"
#include "platform/ipc/ClientOptions.h"
#include "platform/ipc/Connection.h"

namespace kestrand::ipc {

class ClientConnection : public Connection {
public:
    using CallCallback = std::function<void(CallResult result)>;

    // The socket must be bound to a strand of its own (Client does this).
    ClientConnection(Socket socket, ClientOptions options);

    // On the strand: connect to the options' path, or take the socket as
    // already connected. A connect turned away because the server's queue
    // is full waits in the kernel's line for a free place, up to 10 s.
    void connectToPath();
    void useConnectedSocket(int fd);

    // Any thread.
    void call(std::string selector, Json args, std::optional<std::chrono::milliseconds> timeout,
              CallCallback callback);
    // A call whose arguments were written beforehand (a plan's kept text).
    void callWritten(std::string selector, WrittenValues args, std::optional<std::chrono::milliseconds> timeout,
                     CallCallback callback);
    bool sendEvent(std::string selector, Json args);

protected:
    void handleEnvelope(Envelope envelope) override;
    void handleClosed(CloseReason reason, const std::string& detail) override;
    std::string describePeer() const override;

private:
    struct Pending {
        std::string selector;
        CallCallback callback;
        std::unique_ptr<asio::steady_timer> timer;
    };

    // On the strand: encode, then register and queue, or fail the call when
    // it is too large to send.
    void sendCall(const Envelope& call, std::string selector, std::optional<std::chrono::milliseconds> timeout,
                  CallCallback callback);
    void registerCall(std::uint64_t id, std::string selector, std::optional<std::chrono::milliseconds> timeout,
                      CallCallback callback, OutFrame frame);
    void finish(std::uint64_t id, CallResult result);
    void timeOut(std::uint64_t id);
    void deliver(const CallCallback& callback, CallResult result);
    void fail(CallCallback callback, CallError error);
    void breakOff(const std::string& problem);
    CallError closingError(CloseReason reason) const;
    std::string where() const;
    // Why the connected server must not be talked to; none when it may.
    std::optional<std::string> serverUserProblem(int fd) const;
    std::shared_ptr<ClientConnection> self();

    ClientOptions options_;
    std::atomic<std::uint64_t> nextId_{1};
    std::map<std::uint64_t, Pending> pending_;
    bool welcomed_ = false;
    std::optional<int> refusedCode_;
    CallError endError_{CallError::invalid, "The connection is closed."};
    std::chrono::steady_clock::time_point connectStarted_;
};

}  // namespace kestrand::ipc
