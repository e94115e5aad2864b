#pragma once
// A moment in time, kept as the double number of seconds since
// 2001-01-01 00:00:00 UTC. That is the form every message and file carries,
// so a round trip through JSON numbers is bit-exact.

#include <compare>
#include <cstdint>

namespace kestrand {

struct Date {
    double seconds = 0.0;  // since 2001-01-01 00:00:00 UTC

    // 2001-01-01 minus 1970-01-01, in seconds.
    static constexpr double unixOffset = 978307200.0;

    static Date now();
    static constexpr Date fromUnix(double unixSeconds) { return Date{unixSeconds - unixOffset}; }
    constexpr double unixSeconds() const { return seconds + unixOffset; }

    constexpr Date adding(double interval) const { return Date{seconds + interval}; }
    constexpr double since(Date other) const { return seconds - other.seconds; }

    friend constexpr auto operator<=>(Date a, Date b) = default;
    friend constexpr bool operator==(Date a, Date b) = default;
};

}  // namespace kestrand
