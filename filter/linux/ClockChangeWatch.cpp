#include "filter/linux/ClockChangeWatch.h"

#include <future>

namespace kestrand {

ClockChangeWatch::ClockChangeWatch(asio::any_io_executor executor, RuleCache& cache,
                                   std::function<ClockReading()> clock, std::filesystem::path etcFolder)
    : strand_(asio::make_strand(executor)), cache_(cache), clock_(std::move(clock)) {
    watch_ = AsioClockWatcher::start(
        strand_, [this](ClockChange change) { changed(change); }, std::move(etcFolder));
    const auto& watcher = watch_->watcher();
    if (!watcher.zoneProblem().empty())
        log_.error("The filter cannot watch {}: status {}", "time zone changes", watcher.zoneProblem());
    if (!watcher.clockProblem().empty())
        log_.error("The filter cannot watch {}: status {}", "clock changes", watcher.clockProblem());
}

ClockChangeWatch::~ClockChangeWatch() {
    // Stopped on its strand, so that no handler runs once this returns
    // (unless the executor no longer runs, when none can run anyway).
    auto stopped = std::make_shared<std::promise<void>>();
    auto done = stopped->get_future();
    asio::post(strand_, [watch = watch_, stopped] {
        watch->stop();
        stopped->set_value();
    });
    done.wait_for(std::chrono::seconds(2));
}

void ClockChangeWatch::changed(ClockChange change) {
    cache_.clockChanged(change == ClockChange::timeZone ? zoneChangeName : clockChangeName);
    // At once, not at the next flow: the worker builds the new zone's set
    // (flows keep the old one meanwhile), and this strand waits for it, off
    // the verdict path, so that the set in force is the new zone's.
    cache_.blocked(clock_());
    cache_.waitForRebuild();
}

}  // namespace kestrand
