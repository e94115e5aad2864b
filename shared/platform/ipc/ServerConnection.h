#pragma once
// One accepted connection of a Server. It answers the hello (welcome, or a
// refusal and close), then hands each call to the handler of its selector
// and each event to its event handler, all on this connection's strand, so
// the calls of one peer run in order and a slow peer holds up only itself.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ipc/Connection.h"
#include "platform/ipc/PeerInfo.h"

namespace kestrand::ipc {

class ServerCore;

class ServerConnection : public Connection {
public:
    // Made by the server for each accepted socket (on a strand of its own).
    ServerConnection(Socket socket, PeerInfo peer, std::uint64_t number, std::shared_ptr<ServerCore> core);

    // Who connected, read at accept.
    const PeerInfo& peer() const { return peer_; }
    // Unique within the process, for maps of subscribers and for logs.
    std::uint64_t number() const { return number_; }

    // Sends {"t":"event",...} to this peer; any thread. False when args is no
    // array or the frame is too large; dropped silently once closed.
    bool sendEvent(std::string selector, Json args);

    // Used by Reply: an error answer for a call, and the answer for a reply
    // dropped unanswered.
    void sendReplyError(std::uint64_t id, std::string message);
    void dropReply(std::uint64_t id, const std::string& selector);
    // Used by Reply: a call comes in, and its answer goes out (or is
    // dropped). A connection with a call unanswered waits for this side,
    // which is no silence: the idle time-out counts from the last answer.
    // Any thread.
    void callOpened();
    void callSettled();

    // Begins reading; on the strand. Called once by the server.
    void begin();

    // This connection may stay silent for good (a subscriber that only
    // waits for events): the server's idle time-out no longer closes it.
    // On the strand (from a call handler).
    void keepWhileSilent();

    // Writes a line about this connection or a call on it within its
    // account's share of lines, so that no account can flood the log. Any
    // thread.
    void logLine(LogLevel level, std::string_view line) const;

protected:
    void handleEnvelope(Envelope envelope) override;
    void handleClosed(CloseReason reason, const std::string& detail) override;
    std::string describePeer() const override;
    void logAboutPeer(LogLevel level, const std::string& line) const override;

private:
    void handleHello(const Envelope& hello);
    void refuse(int code);
    void dispatchCall(Envelope call);
    void dispatchEvent(const Envelope& event);
    void breakOff(const std::string& problem);
    std::shared_ptr<ServerConnection> self();

    PeerInfo peer_;
    std::uint64_t number_;
    std::shared_ptr<ServerCore> core_;
    void armIdleTimer();
    void armHelloTimer();

    asio::steady_timer helloTimer_;
    asio::steady_timer idleTimer_;
    bool welcomed_ = false;
    bool keptWhileSilent_ = false;
    std::atomic<std::size_t> callsOpen_{0};
};

// Runs on the sending connection's strand.
using EventHandler = std::function<void(const Json& args, const std::shared_ptr<ServerConnection>& from)>;
// Runs on the connection's strand: after its welcome, and when a welcomed
// connection closes.
using ConnectionHook = std::function<void(const std::shared_ptr<ServerConnection>& connection)>;

}  // namespace kestrand::ipc
