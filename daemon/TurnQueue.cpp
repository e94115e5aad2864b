/*
 * Keeps one first-in, first-out line per account and a rotation of accounts, and serves the oldest
 * command of the account in front. An account stands in turns_ exactly once while its line holds
 * work; push, take and drain keep turns_, lines_ and size_ in step. Works and wakes are handed
 * back to the caller, never run here.
 */
#include "daemon/TurnQueue.h"

#include <utility>

namespace kestrand {

void TurnQueue::push(Account account, Work work) {
    auto& line = lines_[account];
    // Tested before the work goes in, so an account already waiting keeps its single place in the
    // rotation.
    if (line.empty()) turns_.push_back(account);
    line.push_back(std::move(work));
    ++size_;
}

std::size_t TurnQueue::waiting(Account account) const {
    const auto found = lines_.find(account);
    return found == lines_.end() ? 0 : found->second.size();
}

bool TurnQueue::waitForRoom(Account account, Wake wake) {
    if (waiting(account) < places_) return false;
    wakes_[account].push_back(std::move(wake));
    return true;
}

std::optional<TurnQueue::Turn> TurnQueue::take() {
    if (turns_.empty()) return std::nullopt;
    const Account account = turns_.front();
    turns_.pop_front();
    auto found = lines_.find(account);
    Turn turn{std::move(found->second.front()), {}};
    found->second.pop_front();
    --size_;
    const std::size_t left = found->second.size();
    // An account with more waiting goes to the back of the turns; one
    // with none leaves, so the map holds only the waiting accounts.
    if (left == 0) {
        lines_.erase(found);
    } else {
        turns_.push_back(account);
    }
    // A line pushed past its places can still be full: with 64 places and 66 waiting, the takes
    // leaving 65 and 64 wake nobody, the one leaving 63 does.
    if (left < places_) {
        if (auto waking = wakes_.find(account); waking != wakes_.end()) {
            turn.woken = std::move(waking->second);
            wakes_.erase(waking);
        }
    }
    return turn;
}

TurnQueue::Drained TurnQueue::drain() {
    Drained drained;
    drained.works.reserve(size_);
    for (auto& [account, line] : lines_) {
        for (auto& work : line) drained.works.push_back(std::move(work));
    }
    for (auto& [account, wakes] : wakes_) {
        for (auto& wake : wakes) drained.woken.push_back(std::move(wake));
    }
    turns_.clear();
    lines_.clear();
    wakes_.clear();
    size_ = 0;
    return drained;
}

}  // namespace kestrand
