#include "platform/ipc/FrameBudget.h"

#include <algorithm>
#include <utility>

namespace kestrand::ipc {

namespace {

constexpr uid_t root = 0;

}  // namespace

std::size_t FrameBudgetLimits::payloadLimit(uid_t account) const {
    if (account == root || largeFramesAtOnce > 0) return FrameCodec::maxPayloadBytes;
    return std::min(FrameCodec::maxPayloadBytes, ownRoomBytes - FrameCodec::headerBytes);
}

std::optional<std::chrono::steady_clock::time_point> FrameBudgetLimits::floorDeadline(
    uid_t account, std::chrono::steady_clock::time_point since, std::size_t received) const {
    if (!keepsFloor(account)) return std::nullopt;
    // What has come pays for this much time past the grace.
    const auto paid = std::chrono::microseconds(received * 1000000 / floorBytesPerSecond);
    return since + floorGrace + std::chrono::duration_cast<std::chrono::steady_clock::duration>(paid);
}

FrameClaim::FrameClaim(std::shared_ptr<FrameBudget> budget, uid_t account, std::size_t bytes)
    : budget_(std::move(budget)), account_(account), bytes_(bytes) {}

FrameClaim::FrameClaim(FrameClaim&& other) noexcept
    : budget_(std::move(other.budget_)), account_(other.account_), bytes_(other.bytes_) {
    other.budget_.reset();
}

FrameClaim& FrameClaim::operator=(FrameClaim&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        account_ = other.account_;
        bytes_ = other.bytes_;
        other.budget_.reset();
    }
    return *this;
}

void FrameClaim::release() {
    if (!budget_) return;
    auto budget = std::move(budget_);
    budget_.reset();
    budget->giveBack(account_, bytes_);
}

FrameBudget::FrameBudget(FrameBudgetLimits limits, std::function<void()> afterLargeFrames)
    : limits_(limits), afterLargeFrames_(std::move(afterLargeFrames)) {}

bool FrameBudget::fits(uid_t account, std::size_t bytes) const {
    const auto found = accounts_.find(account);
    const Account held = found == accounts_.end() ? Account{} : found->second;
    // A small frame waits for nothing but its own account's room.
    if (!limits_.isLarge(bytes)) return held.smallBytes + bytes <= limits_.ownRoomBytes;
    if (held.largeBytes > 0) return false;
    return account == root || largeFrames_ < limits_.largeFramesAtOnce;
}

FrameClaim FrameBudget::claim(uid_t account, std::size_t bytes, Wake wake) {
    const std::lock_guard lock(mutex_);
    const bool large = limits_.isLarge(bytes);
    if (!fits(account, bytes)) {
        waiting_.push_back({account, large, std::move(wake)});
        return {};
    }
    Account& held = accounts_[account];
    if (large) {
        held.largeBytes = bytes;
        if (account != root) ++largeFrames_;
    } else {
        held.smallBytes += bytes;
    }
    if (bytes >= limits_.handBackFromBytes) ++handBackFrames_;
    return FrameClaim(shared_from_this(), account, bytes);
}

void FrameBudget::giveBack(uid_t account, std::size_t bytes) {
    const bool large = limits_.isLarge(bytes);
    std::vector<Wake> woken;
    bool handBack = false;
    {
        const std::lock_guard lock(mutex_);
        const auto found = accounts_.find(account);
        if (found == accounts_.end()) return;
        Account& held = found->second;
        if (large) {
            held.largeBytes = 0;
            if (account != root) --largeFrames_;
        } else {
            held.smallBytes -= bytes;
        }
        if (held.smallBytes == 0 && held.largeBytes == 0) accounts_.erase(found);
        if (bytes >= limits_.handBackFromBytes) handBack = --handBackFrames_ == 0;
        // Room came for this account's frames of the same kind, and a
        // place among the shared ones for every account's large frames.
        const bool sharedPlace = large && account != root;
        const auto stays = std::stable_partition(waiting_.begin(), waiting_.end(), [&](const Waiter& waiter) {
            const bool wakes = waiter.large == large && (waiter.account == account || sharedPlace);
            return !wakes;
        });
        for (auto it = stays; it != waiting_.end(); ++it) woken.push_back(std::move(it->wake));
        waiting_.erase(stays, waiting_.end());
    }
    for (auto& wake : woken) wake();
    if (handBack && afterLargeFrames_) afterLargeFrames_();
}

std::size_t FrameBudget::heldBy(uid_t account) const {
    const std::lock_guard lock(mutex_);
    const auto found = accounts_.find(account);
    return found == accounts_.end() ? 0 : found->second.smallBytes + found->second.largeBytes;
}

std::size_t FrameBudget::heldByAll() const {
    const std::lock_guard lock(mutex_);
    std::size_t all = 0;
    for (const auto& [account, held] : accounts_) all += held.smallBytes + held.largeBytes;
    return all;
}

std::size_t FrameBudget::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace kestrand::ipc
