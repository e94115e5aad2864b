/*
 * Records the client's calls and hands back scripted answers through the Qt event loop. A call is
 * stored first, then offered to the responder; without an answer it waits until the test calls
 * answer() with its index. Both answers and ended connections are queued, so the client never
 * hears of them inside its own call.
 */
#include "FakeDaemonTransport.h"

#include <QMetaObject>

namespace kestrand::test {

DaemonTransport::ConnectionID FakeDaemonTransport::connection() {
    // Zero means no connection, so the first number given out is 1.
    if (!current_) current_ = ++lastID_;
    return current_;
}

void FakeDaemonTransport::call(ConnectionID connection, const std::string& selector, ipc::Json args,
                               std::function<void(ipc::CallResult)> reply) {
    calls_.push_back(Call{connection, selector, args, std::move(reply), false});
    if (!responder_) return;
    if (auto result = responder_(selector, args)) answer(calls_.size() - 1, std::move(*result));
}

void FakeDaemonTransport::answer(std::size_t index, ipc::CallResult result) {
    // An index past the recorded calls throws.
    auto& call = calls_.at(index);
    call.answered = true;
    // The reply is copied into the queued work, which therefore doesn't depend on the list of
    // calls staying in place.
    QMetaObject::invokeMethod(this, [reply = call.reply, result = std::move(result)] { reply(result); },
                              Qt::QueuedConnection);
}

void FakeDaemonTransport::drop(ConnectionID connection) {
    dropped_.push_back(connection);
    // Dropping an older connection leaves the current one in use.
    if (current_ == connection) current_ = 0;
}

void FakeDaemonTransport::end(ConnectionID connection) {
    QMetaObject::invokeMethod(this, [this, connection] { if (onEnded_) onEnded_(connection); }, Qt::QueuedConnection);
}

std::size_t FakeDaemonTransport::countOf(const std::string& selector) const {
    std::size_t count = 0;
    for (const auto& call : calls_) count += call.selector == selector ? 1 : 0;
    return count;
}

}  // namespace kestrand::test
