#pragma once
// An io_context and the threads that run it, for the programs whose whole
// life is serving sockets (the service and the filter use several threads
// so that a handler that waits for the plan does not hold up others; the
// app's client uses one worker thread). A program with its own io_context
// passes that context's executor to Server and Client instead.

#include <asio.hpp>

#include <optional>
#include <thread>
#include <vector>

namespace kestrand::ipc {

class IoThreadPool {
public:
    explicit IoThreadPool(unsigned threads);
    IoThreadPool(const IoThreadPool&) = delete;
    IoThreadPool& operator=(const IoThreadPool&) = delete;
    // Stops and joins.
    ~IoThreadPool();

    asio::io_context& context() { return context_; }
    asio::any_io_executor executor() { return context_.get_executor(); }

    // Lets the threads finish the work they have (no new work keeps them)
    // and joins them. Not from one of the pool's own threads.
    void drain();
    // Stops the context at once and joins the threads. Not from one of the
    // pool's own threads. Idempotent.
    void stop();

private:
    void run();

    asio::io_context context_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::vector<std::thread> threads_;
};

}  // namespace kestrand::ipc
