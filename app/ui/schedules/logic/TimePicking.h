#pragma once
// The time field's title and the picker's two columns: hours 0-23 and
// minutes in steps of five. Picking one column keeps the other's value.

#include <string>
#include <vector>

#include "app/model/TimeOfDay.h"

namespace kestrand::ui {

struct TimePicking {
    // "09:00", "23:30".
    static std::string title(TimeOfDay time) { return time.clockText(); }
    static std::vector<int> hourValues();
    static std::vector<int> minuteValues();
    // The highlighted cells; a minute that is no multiple of five matches
    // no cell of the minute column.
    static int chosenHour(TimeOfDay time) { return time.hour(); }
    static int chosenMinute(TimeOfDay time) { return time.minute(); }
    static TimeOfDay pickHour(TimeOfDay time, int hour);
    static TimeOfDay pickMinute(TimeOfDay time, int minute);
    // "05".
    static std::string cellText(int value);

    // The keyboard's cell in a column of ascending `values`, as an index:
    // it starts on the chosen cell, or on none (-1) when no cell matches.
    static int startCell(const std::vector<int>& values, int chosen);
    // An arrow key moves it one cell up (step < 0) or down (step > 0),
    // stopping at the ends; from none, to the nearest cell before or after
    // the chosen value, so 07:32 goes to 30 or 35.
    static int keyCell(const std::vector<int>& values, int chosen, int current, int step);
};

}  // namespace kestrand::ui
