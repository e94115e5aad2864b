#pragma once
// The one place that decides the app's time locale: the locale that dates
// and times are written in (block cards, the duration editor's end, the
// last update check, the diagnostics) and whose region decides the weekend
// in a new block's name. It is the user's LC_TIME, as POSIX resolves it
// (LC_ALL, then LC_TIME, then LANG), never LC_MESSAGES (Qt's default
// locale), turned into an ICU id ("he_IL.UTF-8" -> "he_IL"). "", "C" and "POSIX"
// name no region and would give the wrong weekend, so they are passed by;
// with nothing usable the answer is "en_US".

#include <string>

namespace kestrand {

// Pure: the three variables' values, each may be null.
std::string timeLocale(const char* lcAll, const char* lcTime, const char* lang);
// From this process's environment.
std::string userTimeLocale();

}  // namespace kestrand
