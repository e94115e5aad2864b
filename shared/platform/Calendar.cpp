#include "platform/Calendar.h"

#include <date/tz.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace kestrand {

namespace {

// Dates further than this from 2001 (about 3,000 years) are outside any
// calendar question we ask; refusing them keeps every conversion below far
// from the limits of the integer types and of the tz library's year range.
constexpr double maxMagnitude = 1e11;
constexpr std::int64_t unixOffset = 978307200;
constexpr std::int64_t secondsPerDay = 86400;

using SysSeconds = ::date::sys_seconds;
using LocalSeconds = ::date::local_seconds;

bool usable(Date m) { return std::isfinite(m.seconds) && std::fabs(m.seconds) <= maxMagnitude; }

// A usable date as whole Unix seconds (rounded down) and the fraction left.
struct Split {
    std::int64_t unixSeconds;
    double fraction;
};

Split split(Date m) {
    const double whole = std::floor(m.seconds);
    return {static_cast<std::int64_t>(whole) + unixOffset, m.seconds - whole};
}

Date fromUnix(std::int64_t unixSeconds, double fraction = 0.0) {
    return Date{static_cast<double>(unixSeconds - unixOffset) + fraction};
}

bool usableUnix(std::int64_t unixSeconds) {
    const std::int64_t limit = static_cast<std::int64_t>(maxMagnitude);
    const std::int64_t s = unixSeconds - unixOffset;
    return s >= -limit && s <= limit;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}

ZoneSource& zoneSourceSlot() {
    static ZoneSource source;
    return source;
}

const ::date::time_zone* findZone(const std::string& name) {
    if (name.empty()) return nullptr;
    try {
        return ::date::locate_zone(name);
    } catch (...) {
        return nullptr;
    }
}

// TZ may hold ":Zone/Name" or a path into the zoneinfo tree.
std::string zoneNameFromTZ(std::string value) {
    if (!value.empty() && value.front() == ':') value.erase(0, 1);
    const std::string marker = "zoneinfo/";
    if (const auto at = value.rfind(marker); at != std::string::npos && !value.empty() && value.front() == '/') {
        value = value.substr(at + marker.size());
    }
    return value;
}

std::string zoneNameFromLocaltimeLink() {
    std::array<char, 4096> buffer{};
    const ssize_t n = ::readlink("/etc/localtime", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    const std::string target(buffer.data(), static_cast<std::size_t>(n));
    const std::string marker = "zoneinfo/";
    const auto at = target.rfind(marker);
    if (at == std::string::npos) return {};
    return target.substr(at + marker.size());
}

}  // namespace

Calendar Calendar::current() {
    std::string name;
    try {
        ZoneSource source;
        {
            std::lock_guard lock(sourceMutex());
            source = zoneSourceSlot();
        }
        name = source ? source() : systemZoneName();
    } catch (...) {
        return utc();
    }
    return inZone(name);
}

Calendar Calendar::inZone(const std::string& zoneName) {
    if (zoneName == "UTC") return utc();
    if (const auto* zone = findZone(zoneName)) return Calendar(zoneName, zone);
    return Calendar(zoneName, nullptr);
}

Calendar Calendar::utc() { return Calendar("UTC", nullptr); }

void Calendar::setZoneSource(ZoneSource source) {
    std::lock_guard lock(sourceMutex());
    zoneSourceSlot() = std::move(source);
}

std::string Calendar::systemZoneName() {
    try {
        if (const char* tz = std::getenv("TZ"); tz != nullptr) {
            const std::string name = zoneNameFromTZ(tz);
            // POSIX reads an empty TZ as UTC.
            if (name.empty()) return "UTC";
            if (findZone(name) != nullptr) return name;
        }
        if (const std::string linked = zoneNameFromLocaltimeLink(); findZone(linked) != nullptr) {
            return linked;
        }
        if (const auto* zone = ::date::current_zone(); zone != nullptr) return zone->name();
    } catch (...) {
    }
    return "UTC";
}

namespace {

// Seconds east of UTC at a moment given in whole Unix seconds.
std::int64_t offsetAt(const ::date::time_zone* zone, std::int64_t unixSeconds) {
    if (zone == nullptr) return 0;
    try {
        const auto info = zone->get_info(SysSeconds{std::chrono::seconds{unixSeconds}});
        return info.offset.count();
    } catch (...) {
        return 0;
    }
}

// The moment of a local wall-clock time: a skipped time gives the first
// moment after the jump, a repeated one the earlier of the two.
struct Resolved {
    std::int64_t unixSeconds;
    bool skipped;  // the wall time does not exist; unixSeconds is the jump
};

std::optional<Resolved> resolveDetailed(const ::date::time_zone* zone, std::int64_t localSeconds) {
    Resolved resolved{localSeconds, false};
    if (zone != nullptr) {
        try {
            const auto info = zone->get_info(LocalSeconds{std::chrono::seconds{localSeconds}});
            switch (info.result) {
            case ::date::local_info::unique:
            case ::date::local_info::ambiguous:
                resolved.unixSeconds = localSeconds - info.first.offset.count();
                break;
            case ::date::local_info::nonexistent:
                resolved = {info.second.begin.time_since_epoch().count(), true};
                break;
            }
        } catch (...) {
            return std::nullopt;
        }
    }
    if (!usableUnix(resolved.unixSeconds)) return std::nullopt;
    return resolved;
}

std::optional<std::int64_t> resolve(const ::date::time_zone* zone, std::int64_t localSeconds) {
    if (const auto resolved = resolveDetailed(zone, localSeconds)) return resolved->unixSeconds;
    return std::nullopt;
}

}  // namespace

namespace {
struct LocalParts {
    std::int64_t localSeconds;  // whole local seconds since 1970-01-01 00:00 local
    std::int64_t dayNumber;     // local days since 1970-01-01
    std::int64_t secondOfDay;   // 0 ... 86399
};

LocalParts localParts(const ::date::time_zone* zone, std::int64_t unixSeconds) {
    const std::int64_t local = unixSeconds + offsetAt(zone, unixSeconds);
    const std::int64_t day = floorDiv(local, secondsPerDay);
    return {local, day, local - day * secondsPerDay};
}
}  // namespace

Date Calendar::startOfDay(Date m) const {
    if (!usable(m)) return m;
    const auto parts = localParts(zone_, split(m).unixSeconds);
    const auto start = resolve(zone_, parts.dayNumber * secondsPerDay);
    if (!start) return m;
    // A zone whose day starts late (midnight skipped) still starts it at or
    // before m: m itself lies on that day.
    const Date result = fromUnix(*start);
    return result <= m ? result : m;
}

int Calendar::weekday(Date m) const {
    if (!usable(m)) return 1;
    const auto parts = localParts(zone_, split(m).unixSeconds);
    // 1970-01-01 was a Thursday (4).
    const std::int64_t fromMonday = ((parts.dayNumber + 3) % 7 + 7) % 7;
    return static_cast<int>(fromMonday) + 1;
}

std::optional<Date> Calendar::setting(int hour, int minute, Date onDayOf) const {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || !usable(onDayOf)) return std::nullopt;
    const auto parts = localParts(zone_, split(onDayOf).unixSeconds);
    const auto moment = resolve(zone_, parts.dayNumber * secondsPerDay + hour * 3600 + minute * 60);
    if (!moment) return std::nullopt;
    return fromUnix(*moment);
}

std::optional<Date> Calendar::addingDays(int days, Date m) const {
    if (!usable(m)) return std::nullopt;
    // Bound the step first so that the arithmetic below cannot overflow.
    const std::int64_t limitDays = static_cast<std::int64_t>(2 * maxMagnitude) / secondsPerDay + 2;
    if (days > limitDays || days < -limitDays) return std::nullopt;
    const auto [unixSeconds, fraction] = split(m);
    const auto parts = localParts(zone_, unixSeconds);
    const std::int64_t target = parts.localSeconds + static_cast<std::int64_t>(days) * secondsPerDay;
    // Local and universal time differ by less than a day; the margin keeps
    // the zone lookup inside the supported span.
    if (!usableUnix(target - 2 * secondsPerDay) || !usableUnix(target + 2 * secondsPerDay)) return std::nullopt;
    const auto resolved = resolveDetailed(zone_, target);
    if (!resolved) return std::nullopt;
    // A wall time that the target day skips lands on the jump itself.
    return fromUnix(resolved->unixSeconds, resolved->skipped ? 0.0 : fraction);
}

std::optional<int> Calendar::daysBetween(Date a, Date b) const {
    if (!usable(a) || !usable(b)) return std::nullopt;
    const auto dayA = localParts(zone_, split(a).unixSeconds).dayNumber;
    const auto dayB = localParts(zone_, split(b).unixSeconds).dayNumber;
    return static_cast<int>(dayB - dayA);
}

HourMinute Calendar::hourMinute(Date m) const {
    const auto c = components(m);
    return {c.hour, c.minute};
}

LocalDateTime Calendar::components(Date m) const {
    if (!usable(m)) return {};
    const auto parts = localParts(zone_, split(m).unixSeconds);
    const ::date::year_month_day ymd{::date::sys_days{::date::days{static_cast<int>(parts.dayNumber)}}};
    LocalDateTime result;
    result.year = static_cast<int>(ymd.year());
    result.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    result.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    result.hour = static_cast<int>(parts.secondOfDay / 3600);
    result.minute = static_cast<int>(parts.secondOfDay % 3600 / 60);
    result.second = static_cast<int>(parts.secondOfDay % 60);
    result.weekday = weekday(m);
    return result;
}

std::optional<Date> Calendar::date(int year, int month, int day, int hour, int minute, int second) const {
    if (year < -5000 || year > 7000 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    const ::date::year_month_day ymd{::date::year{year}, ::date::month{static_cast<unsigned>(month)},
                                   ::date::day{static_cast<unsigned>(day)}};
    if (!ymd.ok()) return std::nullopt;
    const std::int64_t dayNumber = ::date::sys_days{ymd}.time_since_epoch().count();
    const std::int64_t local = dayNumber * secondsPerDay + hour * 3600 + minute * 60 + second;
    if (!usableUnix(local - secondsPerDay) || !usableUnix(local + secondsPerDay)) return std::nullopt;
    const auto moment = resolve(zone_, local);
    if (!moment) return std::nullopt;
    return fromUnix(*moment);
}

int Calendar::utcOffset(Date m) const {
    if (!usable(m)) return 0;
    return static_cast<int>(offsetAt(zone_, split(m).unixSeconds));
}

}  // namespace kestrand
