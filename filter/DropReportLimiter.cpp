#include "filter/DropReportLimiter.h"

#include <algorithm>
#include <iterator>

namespace kestrand {

bool DropReportLimiter::admit(const std::string& key, MonotonicTime now) {
    auto found = lastReports_.find(key);
    if (found != lastReports_.end() && now - found->second < interval) return false;
    lastReports_[key] = now;
    if (lastReports_.size() > thinningSize_) thin(now);
    return true;
}

void DropReportLimiter::thin(MonotonicTime now) {
    for (auto it = lastReports_.begin(); it != lastReports_.end();)
        it = (now - it->second < interval) ? std::next(it) : lastReports_.erase(it);
    thinningSize_ = std::max(thinningThreshold, 2 * lastReports_.size());
}

}  // namespace kestrand
