/*
 * Shares out room for incoming frames among accounts and counts the bytes each has queued to go
 * out. claim() either takes room at once or queues the frame with a wake; when a claim is
 * released, giveBack() returns its bytes and hands the freed room to frames in line. Small frames
 * draw on their account's own room, while large ones go one at a time per account and, except for
 * root's, also need one of a fixed number of shared places. One mutex guards all the counts and
 * queues, and callbacks run after it is let go.
 */
#include "platform/ipc/FrameBudget.h"

#include <algorithm>
#include <utility>

namespace kestrand::ipc {

namespace {

// Root's large frames take no shared place and are not counted in largeFrames_. Root still holds
// one large frame at a time and keeps to its own room for small ones.
constexpr uid_t root = 0;

}  // namespace

std::size_t FrameBudgetLimits::payloadLimit(uid_t account) const {
    if (account == root || largeFramesAtOnce > 0) return FrameCodec::maxPayloadBytes;
    // Without shared places a large frame of this account would wait forever, so a frame has to
    // fit the account's own room, header included. The subtraction is unsigned: ownRoomBytes must
    // not be below headerBytes.
    return std::min(FrameCodec::maxPayloadBytes, ownRoomBytes - FrameCodec::headerBytes);
}

std::optional<std::chrono::steady_clock::time_point> FrameBudgetLimits::floorDeadline(
    uid_t account, std::chrono::steady_clock::time_point since, std::size_t received) const {
    if (!keepsFloor(account)) return std::nullopt;
    // What has come pays for this much time past the grace.
    const auto paid = std::chrono::microseconds(received * 1000000 / floorBytesPerSecond);
    // At a floor of 250000 bytes a second, 500000 received bytes pay for 2 seconds, so the
    // deadline is the grace plus 2 seconds after `since`.
    const auto belowFloor = since + floorGrace + std::chrono::duration_cast<std::chrono::steady_clock::duration>(paid);
    // However fast the bytes come, longestHold caps the total time.
    return std::min(belowFloor, since + std::chrono::duration_cast<std::chrono::steady_clock::duration>(longestHold));
}

FrameClaim::FrameClaim(std::shared_ptr<FrameBudget> budget, uid_t account, std::size_t bytes)
    : budget_(std::move(budget)), account_(account), bytes_(bytes) {}

// An empty budget_ marks a claim that holds nothing. The source must end up so, or the same bytes
// would be given back twice.
FrameClaim::FrameClaim(FrameClaim&& other) noexcept
    : budget_(std::move(other.budget_)), account_(other.account_), bytes_(other.bytes_) {
    other.budget_.reset();
}

FrameClaim& FrameClaim::operator=(FrameClaim&& other) noexcept {
    if (this != &other) {
        // The old bytes go back first, which may run the wakes of other frames before this claim
        // has taken over the new ones.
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
    // The claim is emptied before giveBack() runs, so a second release() does nothing. The local
    // pointer keeps the budget alive through the call even if this was its last reference.
    auto budget = std::move(budget_);
    budget_.reset();
    budget->giveBack(account_, bytes_);
}

FrameBudget::FrameBudget(FrameBudgetLimits limits, std::function<void()> afterLargeFrames)
    : limits_(limits), afterLargeFrames_(std::move(afterLargeFrames)) {}

bool FrameBudget::fits(uid_t account, const Account& held, std::size_t bytes) const {
    // A small frame waits for nothing but its own account's room.
    if (!limits_.isLarge(bytes)) return held.smallBytes + bytes <= limits_.ownRoomBytes;
    if (held.largeBytes > 0) return false;
    return account == root || largeFrames_ < limits_.largeFramesAtOnce;
}

// Expects mutex_ held and fits() just checked. largeBytes is set rather than added to because
// fits() lets an account hold one large frame at a time.
FrameClaim FrameBudget::take(uid_t account, Account& held, std::size_t bytes) {
    if (limits_.isLarge(bytes)) {
        held.largeBytes = bytes;
        if (account != root) ++largeFrames_;
    } else {
        held.smallBytes += bytes;
    }
    // giveBack() repeats this test on the same byte count, which keeps the counter balanced.
    if (bytes >= limits_.handBackFromBytes) ++handBackFrames_;
    return FrameClaim(shared_from_this(), account, bytes);
}

FrameClaim FrameBudget::claim(uid_t account, std::size_t bytes, Wake wake) {
    const std::lock_guard lock(mutex_);
    const bool large = limits_.isLarge(bytes);
    Account& held = accounts_[account];
    auto& queue = large ? held.largeWaiting : held.smallWaiting;
    // No frame goes before one of its account that waits. A free shared
    // place with accounts waiting is never left for a newcomer: places are
    // handed on as they come back, so one is free only while every waiting
    // account holds one already.
    if (queue.empty() && fits(account, held, bytes)) return take(account, held, bytes);
    queue.push_back({bytes, std::move(wake)});
    // An account stands in this line once, however many large frames it has waiting; the size test
    // adds it with the first of them. handPlaces() relies on this when it reads the front of the
    // account's queue.
    if (large && account != root && queue.size() == 1) waitingForPlace_.push_back(account);
    return {};
}

void FrameBudget::handOwn(uid_t account, Account& held, std::deque<Waiter>& queue, Handed& handed) {
    // Stops at the first frame that does not fit, to keep the order. With 60 bytes free and frames
    // of 70 and 10 waiting, neither goes yet.
    while (!queue.empty() && fits(account, held, queue.front().bytes)) {
        const std::size_t bytes = queue.front().bytes;
        handed.emplace_back(std::move(queue.front().wake), take(account, held, bytes));
        queue.pop_front();
    }
}

void FrameBudget::handPlaces(Handed& handed) {
    while (largeFrames_ < limits_.largeFramesAtOnce) {
        // The account waiting longest that holds no large frame yet.
        const auto next = std::find_if(waitingForPlace_.begin(), waitingForPlace_.end(),
                                       [&](uid_t account) { return accounts_.at(account).largeBytes == 0; });
        // Every account in line already holds a large frame, so the place stays free.
        if (next == waitingForPlace_.end()) return;
        const uid_t account = *next;
        waitingForPlace_.erase(next);
        Account& held = accounts_.at(account);
        const std::size_t bytes = held.largeWaiting.front().bytes;
        handed.emplace_back(std::move(held.largeWaiting.front().wake), take(account, held, bytes));
        held.largeWaiting.pop_front();
        // Its next frame waits behind every account waiting now.
        if (!held.largeWaiting.empty()) waitingForPlace_.push_back(account);
    }
}

void FrameBudget::giveBack(uid_t account, std::size_t bytes) {
    const bool large = limits_.isLarge(bytes);
    // Wakes are collected under the lock and called after it. A claim dropped inside a wake comes
    // back into giveBack(), which would deadlock on the same mutex.
    Handed handed;
    bool handBack = false;
    {
        const std::lock_guard lock(mutex_);
        const auto found = accounts_.find(account);
        if (found == accounts_.end()) return;
        Account& held = found->second;
        if (bytes >= limits_.handBackFromBytes) --handBackFrames_;
        if (!large) {
            held.smallBytes -= bytes;
            handOwn(account, held, held.smallWaiting, handed);
        } else if (account == root) {
            held.largeBytes = 0;
            handOwn(account, held, held.largeWaiting, handed);
        } else {
            held.largeBytes = 0;
            --largeFrames_;
            // The account that gives a place back goes behind every account
            // already waiting for one.
            const auto waits = std::find(waitingForPlace_.begin(), waitingForPlace_.end(), account);
            // With one place, held by A, and A and B in line, A moves behind B, so B goes next and
            // A after it.
            if (waits != waitingForPlace_.end()) {
                waitingForPlace_.erase(waits);
                waitingForPlace_.push_back(account);
            }
            handPlaces(handed);
        }
        // Checked after the handing out, which may have given this account a new frame. The erase
        // ends the life of `held`.
        if (idle(held)) accounts_.erase(found);
        // Also judged after the handing out: if a waiting frame of that size just got its claim,
        // the count is not zero and the callback waits for a later release.
        handBack = bytes >= limits_.handBackFromBytes && handBackFrames_ == 0;
    }
    // A claim its frame no longer takes comes straight back here, to the
    // next in turn.
    for (auto& [wake, claim] : handed) wake(std::move(claim));
    if (handBack && afterLargeFrames_) afterLargeFrames_();
}

// A missing entry reads as all zeros elsewhere, so dropping an idle one loses nothing and keeps
// the map from growing with every account seen.
bool FrameBudget::idle(const Account& held) {
    return held.smallBytes == 0 && held.largeBytes == 0 && held.outBytes == 0 && held.smallWaiting.empty() &&
           held.largeWaiting.empty();
}

bool FrameBudget::queueOut(uid_t account, std::size_t bytes, std::size_t limit) {
    const std::lock_guard lock(mutex_);
    Account& held = accounts_[account];
    // Tests what is queued already, not the new frame. With a limit of 100 and 99 queued, a frame
    // of 50 is accepted, making 149, and the next is refused.
    if (held.outBytes >= limit) {
        if (idle(held)) accounts_.erase(account);
        return false;
    }
    held.outBytes += bytes;
    return true;
}

void FrameBudget::sentOut(uid_t account, std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    const auto found = accounts_.find(account);
    if (found == accounts_.end()) return;
    Account& held = found->second;
    // Capped at what is counted, so the unsigned total can't wrap below zero.
    held.outBytes -= std::min(bytes, held.outBytes);
    if (idle(held)) accounts_.erase(found);
}

std::size_t FrameBudget::queuedOutFor(uid_t account) const {
    const std::lock_guard lock(mutex_);
    const auto found = accounts_.find(account);
    return found == accounts_.end() ? 0 : found->second.outBytes;
}

std::size_t FrameBudget::heldBy(uid_t account) const {
    const std::lock_guard lock(mutex_);
    const auto found = accounts_.find(account);
    // Counts incoming claims alone; bytes queued to go out are reported by queuedOutFor().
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
    std::size_t all = 0;
    // Counts frames, not accounts: one account with three waiting frames adds three.
    for (const auto& [account, held] : accounts_) all += held.smallWaiting.size() + held.largeWaiting.size();
    return all;
}

}  // namespace kestrand::ipc
