#pragma once
// The locale whose region decides the weekend in a new block's name: the
// user's LC_TIME, as POSIX resolves it (LC_ALL, then LC_TIME, then LANG),
// turned into an ICU id ("he_IL.UTF-8" -> "he_IL"). "", "C" and "POSIX"
// name no region and would give the wrong weekend, so they are passed by;
// with nothing usable the answer is "en_US".

#include <string>

namespace kestrand {

// Pure: the three variables' values, each may be null.
std::string timeLocale(const char* lcAll, const char* lcTime, const char* lang);
// From this process's environment.
std::string userTimeLocale();

}  // namespace kestrand
