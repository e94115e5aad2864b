#pragma once
// A day of the week with the plan's numbers: Monday 1 ... Sunday 7. Ordered
// in week order, Monday first, which is also the order of every text that
// lists days.

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

namespace kestrand {

class Weekday {
public:
    enum Value : unsigned char {
        monday = 1,
        tuesday = 2,
        wednesday = 3,
        thursday = 4,
        friday = 5,
        saturday = 6,
        sunday = 7,
    };

    constexpr Weekday() = default;
    // Implicit on purpose, as for LockMode.
    constexpr Weekday(Value value) : value_(value) {}

    // Monday to Sunday.
    static constexpr std::array<Value, 7> allCases() {
        return {monday, tuesday, wednesday, thursday, friday, saturday, sunday};
    }
    // The day of a number 1-7; none for any other number.
    static std::optional<Weekday> fromRawValue(long long number);
    // {Monday ... Friday} and {Saturday, Sunday}, built once.
    static const std::set<Weekday>& weekdays();
    static const std::set<Weekday>& weekend();

    constexpr Value value() const { return value_; }
    constexpr int rawValue() const { return value_; }
    // The day before; Monday's is Sunday.
    Weekday previous() const;
    // "Monday" ... "Sunday".
    std::string_view name() const;
    // "Mon" ... "Sun".
    std::string_view shortName() const;

    friend constexpr auto operator<=>(Weekday, Weekday) = default;
    friend constexpr bool operator==(Weekday, Weekday) = default;

private:
    Value value_ = monday;
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::Weekday> {
    std::size_t operator()(kestrand::Weekday day) const noexcept {
        return std::hash<int>{}(day.rawValue());
    }
};
