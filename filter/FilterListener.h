#pragma once
// The filter's side of its socket: it answers the plan push, the plan read
// and the subscription (through FilterService), keeps the subscribers with
// the account each connected as, and sends each limited drop report to the
// subscribers of the drop's account and, within that account's share, to
// root's. Every line of a call is held to the caller's account's share of
// lines, like the lines about its connection. It is also the
// FilterEvents of the verdict logic.
//
// The program makes its server with makeServer() (the protocol
// "KestrandFilterProtocol", the "team only" peer requirement and
// connectionLimits()) before the server listens. A subscriber that stops reading is
// closed by the transport once its unsent frames pass the limit, and its
// closing removes it here; nobody waits for a subscriber.
//
// Drop reports are handed to a strand of the given executor and return at
// once. The listener must outlive that executor's work (stop or drain the
// executor before destroying it).
//
// A push is taken on a thread of the listener's own: the connection's
// strand only refuses a caller that is not root and hands root's push
// over, so while a large plan is decoded, saved and made into a set the
// connection goes on reading and answering its reads and subscriptions,
// and the listener's threads serve every other connection. Reads answer
// from the plan in force. Pushes are taken one at a time in the order their
// calls were handled, so an earlier push never ends after a later one, and
// each is answered once its plan is in force and saved (or refused). A
// waiting push keeps its frame's room on the server's budget until it is
// answered, so the pushes waiting there are bounded by root's own room.

#include <asio.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "filter/ClockReading.h"
#include "filter/FilterEvents.h"
#include "filter/FilterListenerState.h"
#include "filter/FilterService.h"
#include "filter/RuleCache.h"
#include "platform/Log.h"
#include "platform/ipc/ConnectionLimits.h"
#include "platform/ipc/IoThreadPool.h"
#include "platform/ipc/Server.h"

namespace kestrand {

class FilterListener : public FilterEvents {
public:
    // Enough for the largest plan reply many times over, small enough that
    // a subscriber that never reads costs little before it is closed.
    static ipc::ConnectionLimits connectionLimits() { return ipc::ConnectionLimits{std::size_t{4} * 1024 * 1024}; }
    // A welcomed connection that neither subscribes nor calls for this long
    // is closed, as on the service's socket, so that no account keeps
    // descriptors with nothing to do; a subscriber may stay silent.
    static constexpr std::chrono::milliseconds idleTimeout{120000};

    FilterListener(asio::any_io_executor executor, RuleCache& cache,
                   MonotonicTime createdAt = ClockReading::current().monotonic);

    // Installs the call handlers and the connection hooks.
    void attach(ipc::Server& server);
    // A server of the filter protocol with this listener attached. The
    // installed program passes PeerRequirement::teamOnly(prefix); tests
    // pass their own requirement and peer inspector.
    // (`idle`: tests pass a shorter idle time-out.)
    std::unique_ptr<ipc::Server> makeServer(asio::any_io_executor executor, ipc::PeerRequirement requirement,
                                            std::shared_ptr<ipc::PeerInspector> inspector = nullptr,
                                            std::chrono::milliseconds idle = idleTimeout);

    void setRunning() override;
    void setStopped() override;
    void report(DropReport drop) override;

    FilterPushReply pushReply(std::optional<std::string> refusal) const;
    std::size_t subscriptionCount() const;

private:
    void handleUpdate(const ipc::Json& args, ipc::Reply reply);
    void takeUpdate(std::string_view data, ipc::Reply& reply);
    void handleReadPlan(ipc::Reply reply);
    void handleSubscribe(ipc::Reply reply);
    void connectionOpened(const std::shared_ptr<ipc::ServerConnection>& connection);
    void connectionClosed(const std::shared_ptr<ipc::ServerConnection>& connection);
    void deliver(const DropReport& drop);

    Log log_{"filter"};
    asio::strand<asio::any_io_executor> queue_;
    RuleCache& cache_;
    FilterService service_;

    mutable std::mutex mutex_;
    FilterListenerState state_;
    std::map<FilterListenerState::SubscriberID, std::weak_ptr<ipc::ServerConnection>> connections_;

    // Last: its thread stops, after the push it is taking, before anything
    // above goes.
    ipc::IoThreadPool pushThread_{1};
};

}  // namespace kestrand
