/*
 * Gives a call a single answer, whichever thread comes first. Copies of a Reply share one State;
 * send(), sendWritten() and fail() first claim it, then hand an envelope to the connection and
 * settle the call. If no copy has claimed it, the State's destructor reports the dropped reply
 * instead. The connection is told of the call's opening when the State is made and of its settling
 * after the answer or the drop.
 */
#include "platform/ipc/Reply.h"

#include <fmt/format.h>

#include <atomic>

#include "platform/ipc/CallError.h"
#include "platform/ipc/ServerConnection.h"

namespace kestrand::ipc {

struct Reply::State {
    std::shared_ptr<ServerConnection> connection;
    std::uint64_t id;
    std::string selector;
    std::atomic<bool> answered{false};
    // Given back by whoever answers (claim() lets only one through), or
    // with the state.
    std::shared_ptr<FrameClaim> frame;

    State(std::shared_ptr<ServerConnection> c, std::uint64_t i, std::string s, std::shared_ptr<FrameClaim> f)
        : connection(std::move(c)), id(i), selector(std::move(s)), frame(std::move(f)) {
        connection->callOpened();
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        // Whoever claimed the call also settles it; going on here would pair one callOpened() with
        // two callSettled().
        if (answered.exchange(true)) return;
        connection->dropReply(id, selector);
        connection->callSettled();
    }

    // exchange() returns the earlier value, so of two threads answering at once only one sees
    // false and wins.
    bool claim() { return !answered.exchange(true); }
    // After the answer is sent: the connection's wait for silence starts
    // from here.
    void settle() {
        // Let go here rather than with the State, since a handler may keep copies of the Reply
        // long after answering.
        frame.reset();
        connection->callSettled();
    }
};

Reply::Reply(std::shared_ptr<ServerConnection> connection, std::uint64_t id, std::string selector,
             std::shared_ptr<FrameClaim> frame)
    : state_(std::make_shared<State>(std::move(connection), id, std::move(selector), std::move(frame))) {}

bool Reply::send(Json res) {
    if (!state_->claim()) return false;
    ServerConnection& connection = *state_->connection;
    // The claim is spent by now, so a wrong result must be answered with an error here; a later
    // fail() would be ignored.
    if (!res.is_array()) {
        connection.sendReplyError(state_->id,
                                  fmt::format("The handler of {} answers with no array.", state_->selector));
        state_->settle();
        return true;
    }
    // A false from send() means the reply did not go out, and the same id then gets an error. The
    // result is still true, because this call was the one that answered.
    if (!connection.send(Envelope::reply(state_->id, std::move(res)))) {
        connection.sendReplyError(state_->id,
                                  fmt::format("The reply to {} is too large to send.", state_->selector));
    }
    state_->settle();
    return true;
}

bool Reply::sendWritten(WrittenValues res) {
    if (!state_->claim()) return false;
    ServerConnection& connection = *state_->connection;
    // The text is not checked for being an array, as send() does with its value; that is up to the
    // caller.
    if (!connection.send(Envelope::writtenReply(state_->id, std::move(res)))) {
        connection.sendReplyError(state_->id,
                                  fmt::format("The reply to {} is too large to send.", state_->selector));
    }
    state_->settle();
    return true;
}

bool Reply::fail(int code, std::string message) {
    if (!state_->claim()) return false;
    ServerConnection& connection = *state_->connection;
    if (!connection.send(Envelope::error(state_->id, code, std::move(message)))) {
        connection.sendReplyError(state_->id,
                                  fmt::format("The error of {} is too large to send.", state_->selector));
    }
    state_->settle();
    return true;
}

bool Reply::answered() const { return state_->answered.load(); }

const std::string& Reply::selector() const { return state_->selector; }

const PeerInfo& Reply::peer() const { return state_->connection->peer(); }

const std::shared_ptr<ServerConnection>& Reply::connection() const { return state_->connection; }

}  // namespace kestrand::ipc
