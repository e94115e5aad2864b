#pragma once
// A filter transport whose connections record every call and answer only
// when the test says so, for the filter link's bookkeeping without a
// socket. Answers, ends of connection and events are delivered on the
// test's thread, as another thread of the real transport would.

#include <memory>
#include <string>
#include <vector>

#include "daemon/FilterTransport.h"

namespace kestrand::test {

class FakeFilterTransport final : public FilterTransport {
public:
    struct Call {
        std::string selector;
        ipc::Json args;
        std::function<void(ipc::CallResult)> callback;
        std::optional<std::chrono::milliseconds> timeout;
        bool answered = false;
    };

    class FakeConnection final : public Connection {
    public:
        explicit FakeConnection(Handlers handlers) : handlers(std::move(handlers)) {}
        void call(std::string selector, ipc::Json args, std::optional<std::chrono::milliseconds> timeout,
                  std::function<void(ipc::CallResult)> callback) override;
        // Recorded as the call of the JSON the written text holds; text
        // that is not one JSON array as nlohmann writes it fails the test.
        void callWritten(std::string selector, ipc::WrittenValues args, std::optional<std::chrono::milliseconds> timeout,
                         std::function<void(ipc::CallResult)> callback) override;
        void close() override;

        Handlers handlers;
        std::vector<std::shared_ptr<Call>> calls;
        bool closed = false;
    };

    std::shared_ptr<Connection> connect(Handlers handlers) override;

    // No filter listens: every connection is closed from the start, so
    // every call on it fails at once.
    bool refusesConnections = false;

    // Every connection made, oldest first.
    std::vector<std::shared_ptr<FakeConnection>> connections;

    // Calls of one selector over every connection, oldest first.
    std::vector<std::shared_ptr<Call>> callsOf(const std::string& selector) const;
    std::shared_ptr<Call> lastCallOf(const std::string& selector) const;
    // Answers a call once; a second answer is a test error.
    static void answer(Call& call, ipc::CallResult result);
    // The filter ends a connection: its pending calls fail with 4097, then
    // its end handler runs.
    static void endFromFilter(FakeConnection& connection);
};

}  // namespace kestrand::test
