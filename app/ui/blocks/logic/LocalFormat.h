#pragma once
// Dates written the way the user's locale writes them. The wall-clock time
// comes from our own calendar (ICU's zone data is outdated); ICU only lays
// out the fields, in the order and with the month names of the locale.
//
//   LocalFormat::shortTime(d, Calendar::inZone("Europe/Berlin"), "de_DE")  // "14:05"

#include <string>
#include <string_view>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand {

class LocalFormat {
public:
    LocalFormat() = delete;

    // The time with hours and minutes ("2:05 PM", "14:05").
    static std::string shortTime(Date date, const Calendar& calendar, std::string_view locale);
    // The abbreviated month and the day, as the locale orders them
    // ("Dec 16", "16. Dez.").
    static std::string monthDay(Date date, const Calendar& calendar, std::string_view locale);
    // The abbreviated date with the short time ("Dec 16, 2026, 2:05 PM").
    static std::string dateAndTime(Date date, const Calendar& calendar, std::string_view locale);
    // A count in the locale's number format ("1,234", "1.234").
    static std::string number(long long count, std::string_view locale);
};

}  // namespace kestrand
