#pragma once
// A stand-in for kestrand-filter on the real IPC code: it listens on a
// socket of the test's, records every plan push and subscription, and
// answers as the test scripts it (take the plan, refuse it, or never
// answer; hold a copy of the plan or none). stop() is the filter going
// away at once; a new FakeFilterServer on the same path is its restart.

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messages/FilterBlockEvent.h"
#include "plan/BlockPlan.h"
#include "platform/ipc/IoThreadPool.h"
#include "platform/ipc/Server.h"

namespace kestrand::test {

class FakeFilterServer {
public:
    enum class Mode { answer, refuse, silent };

    struct Push {
        std::optional<std::int64_t> revision;
        BlockPlan plan;
        // When it arrived.
        std::chrono::steady_clock::time_point at;
    };

    explicit FakeFilterServer(std::string socketPath, Mode mode = Mode::answer,
                              std::optional<BlockPlan> copy = std::nullopt);
    ~FakeFilterServer();
    FakeFilterServer(const FakeFilterServer&) = delete;
    FakeFilterServer& operator=(const FakeFilterServer&) = delete;

    void setMode(Mode mode);
    void setCopy(std::optional<BlockPlan> copy);

    std::vector<Push> pushes() const;
    std::size_t readCount() const;
    // Subscribers whose connection is still open.
    std::size_t subscriberCount() const;
    // Sends a drop report to every subscriber; how many it reached.
    std::size_t sendDrop(const FilterBlockEvent& event);

    // Closes the socket and every connection at once.
    void stop();

private:
    void handleUpdate(const ipc::Json& args, ipc::Reply reply);
    void handleRead(ipc::Reply reply);

    std::string socketPath_;
    ipc::IoThreadPool pool_{2};
    std::unique_ptr<ipc::Server> server_;
    mutable std::mutex mutex_;
    Mode mode_;
    std::optional<BlockPlan> copy_;
    std::vector<Push> pushes_;
    std::size_t reads_ = 0;
    std::vector<std::weak_ptr<ipc::ServerConnection>> subscribers_;
    // Calls a silent filter never answers, kept so that no error reply goes
    // out for them either.
    std::vector<ipc::Reply> unanswered_;
    bool stopped_ = false;
};

}  // namespace kestrand::test
