/*
 * Decides for each line whether its account may still log, counting in one window per account that
 * starts with a line and is renewed only by a later admit().
 */
#include "platform/ipc/PeerLineLimiter.h"

#include <iterator>

namespace kestrand::ipc {

namespace {

// Accounts kept before quiet ones are looked for.
constexpr std::size_t tidyFrom = 64;

}  // namespace

PeerLineLimiter::Verdict PeerLineLimiter::admit(uid_t account, std::chrono::steady_clock::time_point now) {
    // Tidied before the lookup, so the entry referred to below cannot be erased while in use.
    if (accounts_.size() >= tidyFrom) forgetQuiet(now);
    auto [it, added] = accounts_.try_emplace(account, Account{now, 0, 0});
    Account& held = it->second;
    Verdict verdict;
    if (!added && now - held.since >= limits_.window) {
        verdict.leftOut = held.leftOut;
        held = Account{now, 0, 0};
    }
    if (held.written < limits_.lines) {
        ++held.written;
        verdict.write = true;
    } else {
        ++held.leftOut;
    }
    return verdict;
}

void PeerLineLimiter::forgetQuiet(std::chrono::steady_clock::time_point now) {
    for (auto it = accounts_.begin(); it != accounts_.end();) {
        // An account with a count stays, or the number still to be reported would be lost.
        const bool quiet = it->second.leftOut == 0 && now - it->second.since >= limits_.window;
        it = quiet ? accounts_.erase(it) : std::next(it);
    }
}

}  // namespace kestrand::ipc
