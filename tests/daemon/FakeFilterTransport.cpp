/*
 * Keeps each call made on a fake connection together with its callback, so that the test decides
 * when and how it is answered. Connections and calls are shared pointers, which lets the test hold
 * on to them while the code under test uses the same objects. Both kinds of call end up in call(),
 * and the answered flag guards against a second answer through answer().
 */
#include "FakeFilterTransport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrand::test {

void FakeFilterTransport::FakeConnection::call(std::string selector, ipc::Json args,
                                               std::optional<std::chrono::milliseconds> timeout,
                                               std::function<void(ipc::CallResult)> callback) {
    auto call = std::make_shared<Call>();
    call->selector = std::move(selector);
    call->args = std::move(args);
    call->callback = std::move(callback);
    call->timeout = timeout;
    if (closed) {
        // Like the real client: a closed connection fails every call.
        call->answered = true;
        // The callback runs before call() returns and before the call is added to the list, so
        // callers must cope with an answer that arrives that early.
        call->callback(ipc::CallError{ipc::CallError::invalid, "closed"});
    }
    calls.push_back(std::move(call));
}

void FakeFilterTransport::FakeConnection::callWritten(std::string selector, ipc::WrittenValues args,
                                                      std::optional<std::chrono::milliseconds> timeout,
                                                      std::function<void(ipc::CallResult)> callback) {
    const std::string text = args.text();
    // With exceptions turned off, bad text gives a discarded value, which is no array. The
    // expectation does not stop the test, so the call is still recorded.
    ipc::Json json = ipc::Json::parse(text, nullptr, false);
    EXPECT_TRUE(json.is_array()) << "written arguments are no JSON array: " << text.substr(0, 200);
    if (json.is_array()) {
        // Writing the parsed value again must give the same bytes: [1, 2] would fail because the
        // compact form is [1,2]. The replace handler keeps invalid UTF-8 from throwing.
        EXPECT_EQ(json.dump(-1, ' ', false, ipc::Json::error_handler_t::replace), text);
    }
    call(std::move(selector), std::move(json), timeout, std::move(callback));
}

// Pending calls stay unanswered and onClosed does not run; endFromFilter does both.
void FakeFilterTransport::FakeConnection::close() { closed = true; }

std::shared_ptr<FilterTransport::Connection> FakeFilterTransport::connect(Handlers handlers) {
    auto connection = std::make_shared<FakeConnection>(std::move(handlers));
    connection->closed = refusesConnections;
    connections.push_back(connection);
    return connection;
}

std::vector<std::shared_ptr<FakeFilterTransport::Call>> FakeFilterTransport::callsOf(
    const std::string& selector) const {
    std::vector<std::shared_ptr<Call>> found;
    for (const auto& connection : connections) {
        // Calls are grouped by connection, so a late call on an older connection still comes
        // before those of a newer one.
        for (const auto& call : connection->calls) {
            if (call->selector == selector) found.push_back(call);
        }
    }
    return found;
}

std::shared_ptr<FakeFilterTransport::Call> FakeFilterTransport::lastCallOf(const std::string& selector) const {
    auto found = callsOf(selector);
    if (found.empty()) throw std::logic_error("no call of " + selector);
    return found.back();
}

void FakeFilterTransport::answer(Call& call, ipc::CallResult result) {
    if (call.answered) throw std::logic_error("a call answered twice: " + call.selector);
    // Set before the callback runs, so that an attempt to answer again from inside it throws.
    call.answered = true;
    call.callback(std::move(result));
}

void FakeFilterTransport::endFromFilter(FakeConnection& connection) {
    // Marked closed first, so a call made from the end handler fails at once.
    connection.closed = true;
    for (const auto& call : connection.calls) {
        if (!call->answered) answer(*call, ipc::CallError{ipc::CallError::interrupted, "The filter went away."});
    }
    if (connection.handlers.onClosed) connection.handlers.onClosed({ipc::CallError::interrupted, "ended"});
}

}  // namespace kestrand::test
