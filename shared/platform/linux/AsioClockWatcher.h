#pragma once
// Waits for a ClockWatcher's two descriptors on an Asio executor and calls
// the handler there for each change. Give it the strand that owns what the
// change concerns (the plan queue, the rule cache's strand).
//
//   auto watch = AsioClockWatcher::start(planQueue, [&](ClockChange) { store.reevaluate(); });
//   if (!watch->watcher().zoneProblem().empty()) log.error("{}", watch->watcher().zoneProblem());
//   ...
//   watch->stop();  // on that executor

#include <asio.hpp>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/linux/ClockWatcher.h"

namespace kestrand {

class AsioClockWatcher : public std::enable_shared_from_this<AsioClockWatcher> {
public:
    using Handler = std::function<void(ClockChange)>;

    static std::shared_ptr<AsioClockWatcher> start(asio::any_io_executor executor, Handler onChange,
                                                   std::filesystem::path etcFolder = "/etc") {
        auto watch = std::shared_ptr<AsioClockWatcher>(
            new AsioClockWatcher(std::move(executor), std::move(onChange), std::move(etcFolder)));
        watch->waitClock();
        watch->waitZone();
        return watch;
    }

    ~AsioClockWatcher() {
        // The descriptors belong to the ClockWatcher, which closes them.
        if (clock_.is_open()) clock_.release();
        if (zone_.is_open()) zone_.release();
    }
    AsioClockWatcher(const AsioClockWatcher&) = delete;
    AsioClockWatcher& operator=(const AsioClockWatcher&) = delete;

    // No handler runs after this returns (call it on the executor).
    void stop() {
        stopped_ = true;
        std::error_code ignored;
        if (clock_.is_open()) clock_.cancel(ignored);
        if (zone_.is_open()) zone_.cancel(ignored);
    }

    const ClockWatcher& watcher() const { return watcher_; }

private:
    AsioClockWatcher(asio::any_io_executor executor, Handler onChange, std::filesystem::path etcFolder)
        : watcher_(std::move(etcFolder)), clock_(executor), zone_(executor), onChange_(std::move(onChange)) {
        if (watcher_.clockDescriptor() >= 0) clock_.assign(watcher_.clockDescriptor());
        if (watcher_.zoneDescriptor() >= 0) zone_.assign(watcher_.zoneDescriptor());
    }

    void waitClock() {
        if (!clock_.is_open()) return;
        clock_.async_wait(asio::posix::stream_descriptor::wait_read,
                          [self = shared_from_this()](const std::error_code& error) {
                              if (error || self->stopped_) return;
                              if (self->watcher_.takeClockSet() && self->onChange_) {
                                  self->onChange_(ClockChange::clockSet);
                              }
                              if (!self->stopped_) self->waitClock();
                          });
    }

    void waitZone() {
        if (!zone_.is_open()) return;
        zone_.async_wait(asio::posix::stream_descriptor::wait_read,
                         [self = shared_from_this()](const std::error_code& error) {
                             if (error || self->stopped_) return;
                             if (self->watcher_.takeZoneChange() && self->onChange_) {
                                 self->onChange_(ClockChange::timeZone);
                             }
                             if (!self->stopped_) self->waitZone();
                         });
    }

    ClockWatcher watcher_;
    asio::posix::stream_descriptor clock_;
    asio::posix::stream_descriptor zone_;
    Handler onChange_;
    bool stopped_ = false;
};

}  // namespace kestrand
