#pragma once
// How long a block runs: a timed span (amount x unit), until a date, or
// until it is stopped. Only `timed` and `forever` are offered when a block
// is made; `until` stands for a planned block whose end its duration fields
// do not explain (a holding block, or a hard block whose end was moved).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/model/DurationUnit.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand {

class BlockDuration {
public:
    struct Timed {
        std::int64_t amount = 0;
        DurationUnit unit;
        friend bool operator==(const Timed&, const Timed&) = default;
    };
    struct Forever {
        friend bool operator==(const Forever&, const Forever&) = default;
    };
    struct Until {
        Date date;
        friend bool operator==(const Until&, const Until&) = default;
    };

    // The cases in declaration order; the hash starts with this position.
    enum class Kind { timed, forever, until };

    static BlockDuration timed(std::int64_t amount, DurationUnit unit) { return BlockDuration(Timed{amount, unit}); }
    static BlockDuration forever() { return BlockDuration(Forever{}); }
    static BlockDuration until(Date date) { return BlockDuration(Until{date}); }

    // A new value is `forever`.
    BlockDuration() = default;

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Timed* timedValue() const { return std::get_if<Timed>(&value_); }
    const Until* untilValue() const { return std::get_if<Until>(&value_); }

    // The span in seconds of a timed duration (amount x unit, in floating
    // point); none for the other cases.
    std::optional<double> timedSeconds() const;

    // "2 hours", "Until Tue 07:00", "Forever". `now` and the calendar
    // decide how an `until` date is written.
    std::string durationText(Date now, const Calendar& calendar) const;
    // The same, with the current time and the current calendar.
    std::string durationText() const;

    friend bool operator==(const BlockDuration&, const BlockDuration&) = default;

private:
    template <typename T>
    explicit BlockDuration(T value) : value_(std::move(value)) {}

    // Alternatives in the order of Kind.
    std::variant<Timed, Forever, Until> value_ = Forever{};
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::BlockDuration> {
    std::size_t operator()(const kestrand::BlockDuration& duration) const noexcept;
};
