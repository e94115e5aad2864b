#pragma once
// The unit of a timed block. A day is always 86400 seconds: a timed block
// is a span of seconds, not a calendar interval, so one that crosses a
// daylight-saving change still lasts exactly amount x unit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

class DurationUnit {
public:
    enum Value : unsigned char { minutes, hours, days };

    constexpr DurationUnit() = default;
    // Implicit on purpose, as for LockMode.
    constexpr DurationUnit(Value value) : value_(value) {}

    // Every case, in declaration order.
    static constexpr std::array<Value, 3> allCases() { return {minutes, hours, days}; }
    // Exactly "minutes", "hours" or "days", case-sensitive; else none.
    static std::optional<DurationUnit> fromRawValue(std::string_view text);

    constexpr Value value() const { return value_; }
    // The word that travels in PlannedBlock.durationUnit.
    std::string_view rawValue() const;
    // 60, 3600 or 86400.
    double secondsPerUnit() const;
    // The unit word for an amount: singular only for exactly 1
    // ("1 minute", "0 minutes", "-1 minutes").
    std::string label(std::int64_t amount) const;

    friend constexpr bool operator==(DurationUnit, DurationUnit) = default;

private:
    Value value_ = minutes;
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::DurationUnit> {
    std::size_t operator()(kestrand::DurationUnit unit) const noexcept;
};
