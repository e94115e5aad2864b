/*
 * Keeps one io_context running on a fixed set of threads until drain() lets its work finish or
 * stop() cuts it short.
 */
#include "platform/ipc/IoThreadPool.h"

#include <algorithm>

#include "platform/Log.h"

namespace kestrand::ipc {

IoThreadPool::IoThreadPool(unsigned threads) : guard_(asio::make_work_guard(context_)) {
    // A count of 0 still gives one thread, or no handler would run.
    const unsigned n = std::max(1u, threads);
    threads_.reserve(n);
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { run(); });
}

IoThreadPool::~IoThreadPool() { stop(); }

void IoThreadPool::run() {
    // A handler that throws must not end the thread, or the pool would
    // shrink until nothing is served.
    for (;;) {
        try {
            // After a throw, run() may be called again without restart().
            context_.run();
            return;
        } catch (const std::exception& e) {
            Log("ipc").error("A handler on the I/O threads fails: {}", e.what());
        } catch (...) {
            Log("ipc").error("A handler on the I/O threads fails.");
        }
    }
}

void IoThreadPool::drain() {
    guard_.reset();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void IoThreadPool::stop() {
    guard_.reset();
    context_.stop();
    for (auto& thread : threads_) {
        // Threads joined by an earlier drain() or stop() are skipped, so the destructor can follow
        // either.
        if (thread.joinable()) thread.join();
    }
}

}  // namespace kestrand::ipc
