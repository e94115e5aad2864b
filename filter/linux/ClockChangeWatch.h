#pragma once
// The filter's watch on the wall clock and the time zone: when either
// changes, the rule cache's blocked set is found again at once, with the
// new zone (a schedule's window moves with the zone, a block's end with a
// clock set by hand). Runs its handler on the given executor; a watch that
// cannot be made is logged and skipped, and the cache still finds the set
// again at least every 60 s.

#include <asio.hpp>

#include <filesystem>
#include <functional>
#include <memory>

#include "filter/ClockReading.h"
#include "filter/RuleCache.h"
#include "platform/Log.h"
#include "platform/linux/AsioClockWatcher.h"

namespace kestrand {

class ClockChangeWatch {
public:
    static constexpr const char* zoneChangeName = "the time zone change";
    static constexpr const char* clockChangeName = "the clock change";

    // `clock` gives the moment the set is found again for.
    ClockChangeWatch(asio::any_io_executor executor, RuleCache& cache,
                     std::function<ClockReading()> clock = ClockReading::current,
                     std::filesystem::path etcFolder = "/etc");
    ~ClockChangeWatch();
    ClockChangeWatch(const ClockChangeWatch&) = delete;
    ClockChangeWatch& operator=(const ClockChangeWatch&) = delete;

private:
    void changed(ClockChange change);

    asio::strand<asio::any_io_executor> strand_;
    RuleCache& cache_;
    std::function<ClockReading()> clock_;
    Log log_{"filter"};
    std::shared_ptr<AsioClockWatcher> watch_;
};

}  // namespace kestrand
