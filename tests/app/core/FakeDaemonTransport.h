#pragma once
// A scripted service at the other end of the service client: every call is
// recorded; a responder (when set) answers at once, otherwise the call
// waits until the test answers it. Answers reach the client from the event
// loop, as the real transport's do.

#include <QObject>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/DaemonTransport.h"

namespace kestrand::test {

class FakeDaemonTransport : public QObject, public DaemonTransport {
public:
    struct Call {
        ConnectionID connection = 0;
        std::string selector;
        ipc::Json args;
        std::function<void(ipc::CallResult)> reply;
        bool answered = false;
    };

    // Returns the answer, or none to leave the call waiting.
    using Responder = std::function<std::optional<ipc::CallResult>(const std::string& selector, const ipc::Json& args)>;

    ConnectionID connection() override;
    void call(ConnectionID connection, const std::string& selector, ipc::Json args,
              std::function<void(ipc::CallResult)> reply) override;
    void drop(ConnectionID connection) override;
    void setOnEnded(std::function<void(ConnectionID)> ended) override { onEnded_ = std::move(ended); }

    void setResponder(Responder responder) { responder_ = std::move(responder); }
    // Answers call `index` (from the event loop).
    void answer(std::size_t index, ipc::CallResult result);
    // The connection ends on its own (the peer closed it).
    void end(ConnectionID connection);

    std::vector<Call>& calls() { return calls_; }
    std::size_t countOf(const std::string& selector) const;
    std::size_t connectionsMade() const { return lastID_; }
    ConnectionID current() const { return current_; }
    const std::vector<ConnectionID>& dropped() const { return dropped_; }

    // Reply values as the service sends them: one text.
    static ipc::Json text(const std::string& value) { return ipc::Json::array({value}); }

private:
    std::vector<Call> calls_;
    Responder responder_;
    ConnectionID current_ = 0;
    ConnectionID lastID_ = 0;
    std::vector<ConnectionID> dropped_;
    std::function<void(ConnectionID)> onEnded_;
};

}  // namespace kestrand::test
