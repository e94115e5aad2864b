/*
 * Cuts each candidate value down to its bare locale name and returns the first one left standing.
 */
#include "app/core/linux/TimeLocale.h"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace kestrand {

namespace {

// "de_CH.UTF-8@euro" -> "de_CH"; none for a value that names no locale.
std::optional<std::string> icuLocale(const char* value) {
    if (!value) return std::nullopt;
    std::string_view text(value);
    text = text.substr(0, text.find_first_of(".@"));
    // The cut comes before this test, so "C.UTF-8" arrives here as "C" and is passed by; a value
    // without "." or "@" is kept whole.
    if (text.empty() || text == "C" || text == "POSIX") return std::nullopt;
    return std::string(text);
}

}  // namespace

std::string timeLocale(const char* lcAll, const char* lcTime, const char* lang) {
    for (const char* value : {lcAll, lcTime, lang}) {
        if (auto locale = icuLocale(value)) return *locale;
    }
    return "en_US";
}

std::string userTimeLocale() {
    return timeLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
}

}  // namespace kestrand
