#pragma once
// What a Server shares with its connections: the protocol, the peer
// requirement, the handler tables and the set of live connections. The
// tables are filled before the first connection and only read afterwards,
// so connections read them from any strand without a lock.

#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Log.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/PeerLineLimiter.h"
#include "platform/ipc/PeerRequirement.h"
#include "platform/ipc/Reply.h"
#include "platform/ipc/ServerConnection.h"
#include "platform/ipc/ServerOptions.h"

namespace kestrand::ipc {

class ServerCore : public std::enable_shared_from_this<ServerCore> {
public:
    ServerCore(asio::any_io_executor executor, std::string protocol, PeerRequirement requirement,
               ServerOptions options);

    // Set-up; throws std::logic_error once connections are served.
    void addCall(std::string selector, CallHandler handler);
    void addEvent(std::string selector, EventHandler handler);
    void setOpened(ConnectionHook hook);
    void setClosed(ConnectionHook hook);
    void setArrived(ConnectionHook hook);
    void setEnded(ConnectionHook hook);

    // Reads the peer of a connected socket and serves it on a strand of
    // its own. A socket over its user's cap, or whose peer has already
    // closed it without a word, is closed at once, before its executable
    // is read: a flood of connections costs little more than accepting it.
    void accept(Connection::Socket socket);
    void forget(std::uint64_t number);
    std::vector<std::shared_ptr<ServerConnection>> connections() const;
    // Refuses further sockets and hands back those that are open. From then
    // on no handler or hook is started (one already running finishes).
    std::vector<std::shared_ptr<ServerConnection>> stop();
    bool stopped() const { return stopped_.load(); }

    const asio::any_io_executor& executor() const { return executor_; }
    const std::string& protocol() const { return protocol_; }
    const PeerRequirement& requirement() const { return requirement_; }
    const Log& log() const { return log_; }
    const ServerOptions& options() const { return options_; }
    const std::shared_ptr<FrameBudget>& budget() const { return budget_; }
    const CallHandler* findCall(std::string_view selector) const;
    const EventHandler* findEvent(std::string_view selector) const;
    std::vector<std::string> callSelectors() const;
    std::vector<std::string> eventSelectors() const;
    void opened(const std::shared_ptr<ServerConnection>& connection) const;
    void closed(const std::shared_ptr<ServerConnection>& connection) const;
    void arrived(const std::shared_ptr<ServerConnection>& connection) const;
    void ended(const std::shared_ptr<ServerConnection>& connection) const;
    // Writes a line about a connection of `account` or a call on it, within
    // the account's share of lines (PeerLineLimiter). Any thread.
    void peerLine(uid_t account, LogLevel level, std::string_view line) const;

private:
    void requireSetUp() const;
    void runHook(const ConnectionHook& hook, const std::shared_ptr<ServerConnection>& connection,
                 std::string_view what) const;

    asio::any_io_executor executor_;
    std::string protocol_;
    PeerRequirement requirement_;
    ServerOptions options_;
    Log log_;
    std::shared_ptr<FrameBudget> budget_;
    std::map<std::string, CallHandler, std::less<>> calls_;
    std::map<std::string, EventHandler, std::less<>> events_;
    ConnectionHook opened_;
    ConnectionHook closed_;
    ConnectionHook arrived_;
    ConnectionHook ended_;
    std::atomic<bool> serving_{false};
    std::atomic<std::uint64_t> nextNumber_{1};
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::weak_ptr<ServerConnection>> live_;
    // Open connections by user, for the per-user cap.
    std::map<uid_t, std::size_t> perUser_;
    std::map<std::uint64_t, uid_t> userOf_;
    // Lines about each user's connections: the cap's (under mutex_), one a
    // window, and all others (under linesMutex_), a share a window; so a
    // flood leaves a few lines, not one per attempt.
    PeerLineLimiter capLines_{PeerLineLimits{1, std::chrono::seconds(10)}};
    mutable std::mutex linesMutex_;
    mutable PeerLineLimiter lines_;
    std::atomic<bool> stopped_{false};
};

}  // namespace kestrand::ipc
