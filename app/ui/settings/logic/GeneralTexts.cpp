/*
 * Builds display texts from plain values and keeps no state. The version is read from JSON parsed
 * without exceptions. The last check becomes a signed span in seconds, then a count and unit, then
 * words from ICU in the given locale. Unreadable JSON or a failing ICU call gives a shorter text,
 * not an error.
 */
#include "app/ui/settings/logic/GeneralTexts.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace kestrand::ui {

namespace {

// A value of another type, such as the number 8, gives "?" just as a missing key does.
std::string textValue(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return "?";
    return found->get<std::string>();
}

icu::Locale icuLocale(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale tagged = icu::Locale::forLanguageTag(name, status);
    // A tag that parses but carries no language is not enough; the name is then read as an ICU
    // locale ID.
    if (U_SUCCESS(status) && !tagged.isBogus() && tagged.getLanguage()[0] != '\0') return tagged;
    return icu::Locale(name.c_str());
}

// The largest unit with a whole, non-zero count, the count truncated
// toward zero; a moment within the minute reads in seconds ("now").
std::pair<double, URelativeDateTimeUnit> relativeAmount(double seconds) {
    struct Unit {
        double length;
        URelativeDateTimeUnit unit;
    };
    // Must stay sorted from longest to shortest, because the first non-zero count wins. For -300
    // seconds, hours truncate to 0 and minutes give -5, so the text reads "5 minutes ago".
    static const Unit units[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},           {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    for (const Unit& u : units) {
        const double count = std::trunc(seconds / u.length);
        if (count != 0) return {count, u.unit};
    }
    return {std::trunc(seconds), UDAT_REL_UNIT_SECOND};
}

}  // namespace

std::string GeneralTexts::versionText(const std::optional<std::string>& infoFileText) {
    nlohmann::json info;
    // With exceptions off, bad JSON yields a discarded value, which fails the object check below
    // just as the null of an absent text does.
    if (infoFileText) info = nlohmann::json::parse(*infoFileText, nullptr, false);
    if (!info.is_object()) return "? (?)";
    return textValue(info, "CFBundleShortVersionString") + " (" + textValue(info, "CFBundleVersion") + ")";
}

std::string GeneralTexts::lastCheckText(const std::optional<Date>& lastCheck, Date now, const std::string& locale) {
    if (!lastCheck) return "Not checked yet";
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(locale), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    const auto [amount, unit] = relativeAmount(lastCheck->since(now));
    icu::UnicodeString words;
    if (U_SUCCESS(status)) formatter.format(amount, unit, words, status);
    std::string text;
    // Covers a failed formatter as well as a failed format call.
    if (U_FAILURE(status)) return "Last checked";
    words.toUTF8String(text);
    return "Last checked " + text;
}

std::optional<std::string> GeneralTexts::loginDetail(const std::optional<std::string>& failure) {
    if (!failure) return std::nullopt;
    return "Kestrand did not change the login item. " + *failure;
}

std::optional<std::string> GeneralTexts::notificationDetail(bool isOn, bool isAllowed) {
    if (!isOn || isAllowed) return std::nullopt;
    return "Your desktop does not show the notifications of Kestrand.";
}

}  // namespace kestrand::ui
