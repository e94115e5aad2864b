#pragma once
// The app's own connection to the filter, only to subscribe to its drops.
// The IPC form is IpcFilterDropFeed; tests put a fake in its place. Every
// callback runs on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrand {

class FilterConnection {
public:
    virtual ~FilterConnection() = default;
    // Sends subscribeWithReply:. The callback gets none on the empty reply,
    // or the error's description.
    virtual void subscribe(std::function<void(std::optional<std::string> error)> done) = 0;
    // Closes the connection; it reports nothing afterwards.
    virtual void invalidate() = 0;
};

class FilterDropFeed {
public:
    struct Handlers {
        // The data argument of didBlockWithEvent: (JSON text).
        std::function<void(const std::string& data)> onEvent;
        // The connection was interrupted or became invalid. May come more
        // than once for one connection.
        std::function<void()> onEnded;
    };

    virtual ~FilterDropFeed() = default;
    virtual std::shared_ptr<FilterConnection> connect(Handlers handlers) = 0;
};

}  // namespace kestrand
