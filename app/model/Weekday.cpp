/*
 * Converts numbers to days and days to English names, and hands out the shared weekday and weekend
 * sets.
 */
#include "app/model/Weekday.h"

namespace kestrand {

namespace {

constexpr std::array<std::string_view, 7> names{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                "Friday", "Saturday", "Sunday"};

}  // namespace

std::optional<Weekday> Weekday::fromRawValue(long long number) {
    // Tested before the cast, because Value is an unsigned char and 257 would turn into 1, Monday.
    if (number < monday || number > sunday) return std::nullopt;
    return Weekday(static_cast<Value>(number));
}

const std::set<Weekday>& Weekday::weekdays() {
    static const std::set<Weekday> days{monday, tuesday, wednesday, thursday, friday};
    return days;
}

const std::set<Weekday>& Weekday::weekend() {
    static const std::set<Weekday> days{saturday, sunday};
    return days;
}

Weekday Weekday::previous() const {
    if (value_ == monday) return sunday;
    return Weekday(static_cast<Value>(value_ - 1));
}

std::string_view Weekday::name() const {
    // Days count from 1 and the table from 0: Wednesday, 3, reads entry 2.
    return names[static_cast<std::size_t>(value_ - 1) % names.size()];
}

std::string_view Weekday::shortName() const { return name().substr(0, 3); }

}  // namespace kestrand
