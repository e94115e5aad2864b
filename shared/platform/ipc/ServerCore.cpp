/*
 * Admits sockets, keeps the books on open connections and holds the handler tables that the
 * connections read. accept() takes a socket through the user's cap, a check for peers already gone
 * and the full inspection, then posts begin() to the new connection, which calls back for
 * look-ups, hooks and log lines and finally forget(). mutex_ guards the live set, the counts per
 * user and the cap's log lines; the other lines have their own lock. The tables need none, as
 * set-up throws once accept() has run.
 */
#include "platform/ipc/ServerCore.h"

#include <sys/socket.h>

#include <stdexcept>

#include <fmt/format.h>

#include "platform/ipc/ProcPeerInspector.h"
#include "platform/linux/FreeMemory.h"

namespace kestrand::ipc {

ServerCore::ServerCore(asio::any_io_executor executor, std::string protocol, PeerRequirement requirement,
                       ServerOptions options)
    : executor_(std::move(executor)),
      protocol_(std::move(protocol)),
      requirement_(std::move(requirement)),
      options_(std::move(options)),
      log_(options_.logCategory),
      // After the last large frame the freed memory goes back to the
      // system, on a serving thread rather than on the thread that answered
      // the call (which may be the plan's), and a moment later, once what
      // the call's work kept is freed as well.
      budget_(std::make_shared<FrameBudget>(options_.budget, [executor = executor_] {
          // The wait's handler owns the timer, which would otherwise be destroyed, and its wait
          // cancelled, when this callback returns. The callback holds a copy of the executor, not
          // the core.
          auto timer = std::make_shared<asio::steady_timer>(executor, std::chrono::milliseconds(200));
          timer->async_wait([timer](const std::error_code&) { giveBackFreeMemory(); });
      })) {
    if (!options_.inspector) options_.inspector = std::make_shared<ProcPeerInspector>();
}

void ServerCore::requireSetUp() const {
    if (serving_.load()) throw std::logic_error("Handlers are set before a server serves connections.");
}

void ServerCore::addCall(std::string selector, CallHandler handler) {
    requireSetUp();
    calls_[std::move(selector)] = std::move(handler);
}

void ServerCore::addEvent(std::string selector, EventHandler handler) {
    requireSetUp();
    events_[std::move(selector)] = std::move(handler);
}

void ServerCore::setOpened(ConnectionHook hook) {
    requireSetUp();
    opened_ = std::move(hook);
}

void ServerCore::setClosed(ConnectionHook hook) {
    requireSetUp();
    closed_ = std::move(hook);
}

void ServerCore::setArrived(ConnectionHook hook) {
    requireSetUp();
    arrived_ = std::move(hook);
}

void ServerCore::setEnded(ConnectionHook hook) {
    requireSetUp();
    ended_ = std::move(hook);
}

void ServerCore::accept(Connection::Socket socket) {
    serving_.store(true);
    // The user first (SO_PEERCRED alone), so that a user over its cap
    // costs nothing more.
    const std::optional<PeerInfo> credentials = options_.inspector->credentials(socket.native_handle());
    if (!credentials) {
        log_.error("A connection arrives without peer credentials; it is closed.");
        return;
    }
    const uid_t user = credentials->uid;
    const std::uint64_t number = nextNumber_.fetch_add(1);
    {
        // The place is counted before the slower inspection, so sockets accepted side by side
        // cannot pass the cap together. With a cap of 32, a count of 31 rises to 32 and is served;
        // the next socket finds 32 and is closed.
        const std::lock_guard lock(mutex_);
        if (stopped_.load()) return;
        std::size_t& count = perUser_[user];
        if (count >= options_.maxConnectionsPerUser) {
            // Closed before anything is kept for it: the socket goes with
            // this scope.
            // One line a window per user, beside its share of other lines,
            // with how many were closed since the last one.
            const auto verdict = capLines_.admit(user, std::chrono::steady_clock::now());
            if (verdict.write) {
                log_.notice("Process {} of user {} opens more than {} connections; further ones are closed{}.",
                            credentials->pid, user, options_.maxConnectionsPerUser,
                            verdict.leftOut > 0 ? fmt::format(" ({} closed since the last line)", verdict.leftOut)
                                                : std::string());
            }
            return;
        }
        ++count;
        userOf_[number] = user;
    }
    // A peer that connected and closed again without sending a byte (a
    // flood of connects) has nothing to be served: it leaves no line.
    char byte = 0;
    // Only 0 means that the peer has closed. An open but silent peer gives -1 at once because of
    // MSG_DONTWAIT, and goes on; MSG_PEEK leaves a byte already sent for the connection to read.
    if (::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
        forget(number);
        return;
    }
    // Credentials are read now, while the connecting process is pinned by
    // its pidfd; every later check uses this record.
    std::optional<PeerInfo> peer = options_.inspector->inspect(socket.native_handle());
    if (!peer) {
        forget(number);
        log_.error("A connection arrives without peer credentials; it is closed.");
        return;
    }
    auto connection = std::make_shared<ServerConnection>(std::move(socket), *peer, number, shared_from_this());
    {
        // stop() sets stopped_ under the same lock, so a connection is either in the set that
        // stop() hands back or is not begun at all.
        const std::lock_guard lock(mutex_);
        if (stopped_.load()) return;
        live_[number] = connection;
    }
    // The posted function keeps the connection alive until it begins; live_ holds only a weak
    // pointer.
    asio::post(connection->executor(), [connection] { connection->begin(); });
}

void ServerCore::peerLine(uid_t account, LogLevel level, std::string_view line) const {
    PeerLineLimiter::Verdict verdict;
    {
        const std::lock_guard lock(linesMutex_);
        verdict = lines_.admit(account, std::chrono::steady_clock::now());
    }
    // Written outside the lock, so a slow log does not hold up other threads at the limiter, and
    // ahead of the new line, since it speaks of earlier ones.
    if (verdict.leftOut > 0) {
        log_.notice("{} more lines about connections of user {} were left out.", verdict.leftOut, account);
    }
    if (verdict.write) log_.write(level, line);
}

// Takes mutex_, so the caller must not hold it. It also works for a number not yet in live_, and a
// second call changes nothing because userOf_ no longer has the entry. A user's last connection
// takes the count from 1 to 0 and removes it.
void ServerCore::forget(std::uint64_t number) {
    const std::lock_guard lock(mutex_);
    live_.erase(number);
    const auto user = userOf_.find(number);
    if (user == userOf_.end()) return;
    const auto count = perUser_.find(user->second);
    if (count != perUser_.end() && --count->second == 0) perUser_.erase(count);
    userOf_.erase(user);
}

std::vector<std::shared_ptr<ServerConnection>> ServerCore::connections() const {
    std::vector<std::shared_ptr<ServerConnection>> result;
    const std::lock_guard lock(mutex_);
    for (const auto& [number, weak] : live_) {
        auto connection = weak.lock();
        if (connection && connection->isOpen()) result.push_back(std::move(connection));
    }
    return result;
}

// Hands the connections back instead of closing them under the lock, because a close leads to
// forget(), which takes mutex_ too. A second call returns an empty list.
std::vector<std::shared_ptr<ServerConnection>> ServerCore::stop() {
    std::vector<std::shared_ptr<ServerConnection>> result;
    const std::lock_guard lock(mutex_);
    for (const auto& [number, weak] : live_) {
        if (auto connection = weak.lock()) result.push_back(std::move(connection));
    }
    stopped_.store(true);
    live_.clear();
    return result;
}

// The pointer stays valid without a lock because the table no longer changes once connections are
// served.
const CallHandler* ServerCore::findCall(std::string_view selector) const {
    const auto it = calls_.find(selector);
    return it == calls_.end() ? nullptr : &it->second;
}

const EventHandler* ServerCore::findEvent(std::string_view selector) const {
    const auto it = events_.find(selector);
    return it == events_.end() ? nullptr : &it->second;
}

std::vector<std::string> ServerCore::callSelectors() const {
    std::vector<std::string> names;
    for (const auto& [selector, handler] : calls_) names.push_back(selector);
    return names;
}

std::vector<std::string> ServerCore::eventSelectors() const {
    std::vector<std::string> names;
    for (const auto& [selector, handler] : events_) names.push_back(selector);
    return names;
}

void ServerCore::opened(const std::shared_ptr<ServerConnection>& connection) const {
    if (stopped()) return;
    runHook(opened_, connection, "opening");
}

void ServerCore::closed(const std::shared_ptr<ServerConnection>& connection) const {
    if (stopped()) return;
    runHook(closed_, connection, "closing");
}

void ServerCore::arrived(const std::shared_ptr<ServerConnection>& connection) const {
    if (stopped()) return;
    runHook(arrived_, connection, "arrival");
}

void ServerCore::ended(const std::shared_ptr<ServerConnection>& connection) const {
    if (stopped()) return;
    runHook(ended_, connection, "end");
}

// Exceptions end here so that the caller goes on: a failing arrival hook must not keep begin()
// from reading, nor a failing closed hook keep the ended hook from running.
void ServerCore::runHook(const ConnectionHook& hook, const std::shared_ptr<ServerConnection>& connection,
                         std::string_view what) const {
    if (!hook) return;
    try {
        hook(connection);
    } catch (const std::exception& e) {
        log_.error("The handler of a connection's {} fails: {}", what, e.what());
    } catch (...) {
        log_.error("The handler of a connection's {} fails.", what);
    }
}

}  // namespace kestrand::ipc
