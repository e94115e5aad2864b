#pragma once
// How the filter link reaches the filter: connections that carry calls of
// the filter protocol and bring back the filter's events. The service uses
// IpcFilterTransport (the filter's socket); unit tests use a fake that
// answers as a test tells it to.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/CallResult.h"
#include "platform/ipc/WrittenValues.h"

namespace kestrand {

class FilterTransport {
public:
    struct Handlers {
        // An event from the filter; on any thread.
        std::function<void(const std::string& selector, const ipc::Json& args)> onEvent;
        // The connection ended (the filter closed it, could not be reached,
        // or close() was called); once, on any thread.
        std::function<void(const ipc::CallError& error)> onClosed;
    };

    class Connection {
    public:
        virtual ~Connection() = default;
        // The callback runs exactly once, on any thread, never inside call().
        virtual void call(std::string selector, ipc::Json args, std::optional<std::chrono::milliseconds> timeout,
                          std::function<void(ipc::CallResult)> callback) = 0;
        // The same with the arguments written beforehand (a push of the
        // plan's kept text); calls leave in the order they are made.
        virtual void callWritten(std::string selector, ipc::WrittenValues args,
                                 std::optional<std::chrono::milliseconds> timeout,
                                 std::function<void(ipc::CallResult)> callback) = 0;
        virtual void close() = 0;
    };

    virtual ~FilterTransport() = default;
    // A new connection; calls made before it is up wait for it.
    virtual std::shared_ptr<Connection> connect(Handlers handlers) = 0;
};

}  // namespace kestrand
