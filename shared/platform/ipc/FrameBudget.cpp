#include "platform/ipc/FrameBudget.h"

#include <utility>

namespace kestrand::ipc {

namespace {

constexpr uid_t root = 0;

}  // namespace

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
    const bool large = bytes >= limits_.largeFrameBytes;
    const auto found = accounts_.find(account);
    if (found != accounts_.end()) {
        const Account& held = found->second;
        if (large && held.large) return false;
        if (held.bytes + bytes > limits_.perAccountBytes()) return false;
    }
    // Root's frames are its own programs' (the service's pushes to the
    // filter): they wait for nobody else's.
    if (account == root || bytes_ == 0) return true;
    // The count of large frames keeps the small room free for small ones.
    if (large && largeFrames_ >= limits_.largeFramesAtOnce) return false;
    return bytes_ + bytes <= limits_.totalBytes();
}

FrameClaim FrameBudget::claim(uid_t account, std::size_t bytes, Wake wake) {
    const std::lock_guard lock(mutex_);
    if (!fits(account, bytes)) {
        waiting_.push_back(std::move(wake));
        return {};
    }
    const bool large = bytes >= limits_.largeFrameBytes;
    Account& held = accounts_[account];
    held.bytes += bytes;
    if (large) {
        held.large = true;
        ++allLargeFrames_;
    }
    if (account != root) {
        bytes_ += bytes;
        if (large) ++largeFrames_;
    }
    return FrameClaim(shared_from_this(), account, bytes);
}

void FrameBudget::giveBack(uid_t account, std::size_t bytes) {
    const bool large = bytes >= limits_.largeFrameBytes;
    std::vector<Wake> woken;
    bool lastLarge = false;
    {
        const std::lock_guard lock(mutex_);
        const auto found = accounts_.find(account);
        if (found == accounts_.end()) return;
        found->second.bytes -= bytes;
        if (large) {
            found->second.large = false;
            lastLarge = --allLargeFrames_ == 0;
        }
        if (found->second.bytes == 0) accounts_.erase(found);
        if (account != root) {
            bytes_ -= bytes;
            if (large) --largeFrames_;
        }
        woken.swap(waiting_);
    }
    for (auto& wake : woken) wake();
    if (lastLarge && afterLargeFrames_) afterLargeFrames_();
}

std::size_t FrameBudget::heldBy(uid_t account) const {
    const std::lock_guard lock(mutex_);
    const auto found = accounts_.find(account);
    return found == accounts_.end() ? 0 : found->second.bytes;
}

std::size_t FrameBudget::heldByAll() const {
    const std::lock_guard lock(mutex_);
    std::size_t all = bytes_;
    if (const auto found = accounts_.find(root); found != accounts_.end()) all += found->second.bytes;
    return all;
}

std::size_t FrameBudget::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace kestrand::ipc
