#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/ipc/PeerLineLimiter.h"

namespace kestrand::ipc {
namespace {

using namespace std::chrono_literals;

constexpr uid_t desktopUser = 1000;
constexpr uid_t flooder = 65534;

struct Line {
    uid_t account;
    std::chrono::milliseconds at;
};

// The lines of a run at the times given, and for each whether it was
// written and what count came before it.
std::vector<PeerLineLimiter::Verdict> run(const std::vector<Line>& lines, PeerLineLimits limits) {
    PeerLineLimiter limiter(limits);
    const auto start = std::chrono::steady_clock::time_point{} + 1000s;
    std::vector<PeerLineLimiter::Verdict> verdicts;
    for (const auto& line : lines) verdicts.push_back(limiter.admit(line.account, start + line.at));
    return verdicts;
}

std::vector<Line> burst(uid_t account, int count, std::chrono::milliseconds at) {
    return std::vector<Line>(static_cast<std::size_t>(count), Line{account, at});
}

std::vector<Line> operator+(std::vector<Line> a, const std::vector<Line>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PeerLineLimiter, AnAccountWritesItsShareOfLinesAWindowAndTheRestComeBackAsOneCount) {
    const PeerLineLimits limits{3, 10s};
    const struct {
        const char* name;
        std::vector<Line> lines;
        // Lines written and the count written with the last line.
        std::size_t written;
        std::size_t lastLeftOut;
    } cases[] = {
        {"a few lines", burst(flooder, 3, 0ms), 3, 0},
        {"a flood in one window", burst(flooder, 10'000, 0ms), 3, 0},
        {"the next window after a flood begins with its count", burst(flooder, 10, 0ms) + burst(flooder, 1, 10s), 4, 7},
        {"a count is given once", burst(flooder, 10, 0ms) + burst(flooder, 2, 10s), 5, 0},
        {"a window later but the same window still", burst(flooder, 10, 0ms) + burst(flooder, 1, 9999ms), 3, 0},
        {"another account's flood leaves an account its own lines",
         burst(flooder, 10'000, 0ms) + burst(desktopUser, 3, 1ms), 6, 0},
        {"one account's quiet lines, a window apart", burst(desktopUser, 1, 0ms) + burst(desktopUser, 1, 10s) +
                                                            burst(desktopUser, 1, 20s) + burst(desktopUser, 1, 30s),
         4, 0},
    };
    for (const auto& c : cases) {
        const auto verdicts = run(c.lines, limits);
        std::size_t written = 0;
        for (const auto& verdict : verdicts) written += verdict.write ? 1 : 0;
        EXPECT_EQ(written, c.written) << c.name;
        EXPECT_EQ(verdicts.back().leftOut, c.lastLeftOut) << c.name;
    }
}

TEST(PeerLineLimiter, KeepsOnlyAccountsThatAreNoisyNowOrOweACount) {
    PeerLineLimiter limiter(PeerLineLimits{2, 10s});
    const auto start = std::chrono::steady_clock::time_point{} + 1000s;
    // A thousand accounts with one line each, then one flood that owes a
    // count: once their windows are over the quiet ones are forgotten.
    for (uid_t account = 2000; account < 3000; ++account) limiter.admit(account, start);
    for (int i = 0; i < 5; ++i) limiter.admit(flooder, start);
    limiter.admit(desktopUser, start + 11s);
    EXPECT_EQ(limiter.accountsKept(), 2u);
    EXPECT_EQ(limiter.admit(flooder, start + 12s).leftOut, 3u);
}

}  // namespace
}  // namespace kestrand::ipc
