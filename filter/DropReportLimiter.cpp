/*
 * Holds a drop first to its key's one report a second, then to the account's share, so a repeat
 * within the second uses up none of the share.
 */
#include "filter/DropReportLimiter.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace kestrand {

bool DropReportLimiter::admit(const std::string& key, MonotonicTime now) {
    auto found = lastReports_.find(key);
    if (found != lastReports_.end() && now - found->second < interval) return false;
    lastReports_[key] = now;
    if (lastReports_.size() > thinningSize_) thin(now);
    return true;
}

DropReportLimiter::Verdict DropReportLimiter::admit(std::optional<uid_t> account, const std::string& key,
                                                   MonotonicTime now) {
    // No account is uid_t(-1), which the kernel never gives a process.
    const uid_t holder = account.value_or(static_cast<uid_t>(-1));
    Verdict verdict;
    // The account leads the key, so one account's report does not silence another's for the same
    // source and host.
    if (!admit(std::to_string(holder) + "|" + key, now)) return verdict;
    verdict.reported = true;
    const auto shared = share_.admit(holder, now);
    verdict.shared = shared.write;
    verdict.leftOut = shared.leftOut;
    return verdict;
}

void DropReportLimiter::thin(MonotonicTime now) {
    for (auto it = lastReports_.begin(); it != lastReports_.end();)
        it = (now - it->second < interval) ? std::next(it) : lastReports_.erase(it);
    // With 100 keys left, the next thinning waits for more than 500; with 600 left, for more than
    // 1200.
    thinningSize_ = std::max(thinningThreshold, 2 * lastReports_.size());
}

}  // namespace kestrand
