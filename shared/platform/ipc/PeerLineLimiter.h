#pragma once
// How many log lines about one account's connections a server writes: up
// to `lines` in each `window` per account; further ones in the window are
// only counted, and the count is written once, with the account's first
// line of a later window. An account that opens and drops connections as
// fast as it can so leaves a few lines a window, not one per connection,
// and no account's lines crowd out another's. Pure: the caller passes the
// time; not thread-safe.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>

namespace kestrand::ipc {

struct PeerLineLimits {
    std::size_t lines = 100;
    std::chrono::milliseconds window{10000};
};

class PeerLineLimiter {
public:
    using Limits = PeerLineLimits;
    struct Verdict {
        // Whether this line is written.
        bool write = false;
        // Lines of this account left out before it, to be written first as
        // a count; 0 when none.
        std::size_t leftOut = 0;
    };

    explicit PeerLineLimiter(Limits limits = {}) : limits_(limits) {}

    Verdict admit(uid_t account, std::chrono::steady_clock::time_point now);

    // Accounts with a window or a count kept, for tests.
    std::size_t accountsKept() const { return accounts_.size(); }

private:
    struct Account {
        std::chrono::steady_clock::time_point since;
        std::size_t written = 0;
        std::size_t leftOut = 0;
    };

    // Drops accounts whose window is over with nothing left out: what is
    // kept stays bounded by the accounts that are noisy right now.
    void forgetQuiet(std::chrono::steady_clock::time_point now);

    Limits limits_;
    std::map<uid_t, Account> accounts_;
};

}  // namespace kestrand::ipc
