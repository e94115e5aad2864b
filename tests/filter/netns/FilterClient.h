#pragma once
// The test's connection to a running filter, over its real socket, as the
// service makes it: it pushes plans (the test runs as root) and subscribes
// to drop reports, which it collects.

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messages/FilterBlockEvent.h"
#include "plan/BlockPlan.h"
#include "platform/ipc/Client.h"
#include "platform/ipc/IoThreadPool.h"

namespace kestrand::test {

class FilterClient {
public:
    struct PushAnswer {
        bool ok = false;
        std::string text;  // the reply's text, or the call's error
    };

    // Connects; throws std::runtime_error when the filter does not welcome it.
    explicit FilterClient(const std::string& socketPath);
    FilterClient(const FilterClient&) = delete;
    FilterClient& operator=(const FilterClient&) = delete;
    ~FilterClient();

    PushAnswer push(const BlockPlan& plan, std::int64_t revision);
    // Sends the push before it returns; its answer comes through the future,
    // within `timeout` (a plan of a million hosts takes the filter seconds).
    std::future<PushAnswer> pushInBackground(const BlockPlan& plan, std::int64_t revision,
                                             std::chrono::milliseconds timeout);
    // The copy of the plan the filter holds; none when it has none or the
    // call fails.
    std::optional<BlockPlan> readPlan();
    void subscribe();

    // The events so far; waits up to `timeout` until there are `count`.
    std::vector<FilterBlockEvent> events(std::size_t count, std::chrono::milliseconds timeout);

    // A plan with one block that runs from a minute ago without end.
    static BlockPlan foreverBlocking(std::vector<std::string> hosts);

private:
    ipc::CallResult call(const std::string& selector, ipc::Json args);

    ipc::IoThreadPool pool_{1};
    std::unique_ptr<ipc::Client> client_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FilterBlockEvent> events_;
};

}  // namespace kestrand::test
