/*
 * Writes dates and counts in a locale's form while keeping ICU away from time zones. wallClock()
 * takes the local fields from the given Calendar and encodes them as if they were GMT, and
 * formatted() sets the ICU format to GMT, so the same fields come out again. The date functions
 * differ only in the ICU format they hand to formatted(), which takes ownership of it. number()
 * needs no calendar and uses ICU directly.
 */
#include "app/ui/blocks/logic/LocalFormat.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace kestrand {

namespace {

// A name with a hyphen, such as "de-DE", is read as a language tag; one like "de_DE", or a tag
// that ICU rejects, goes to the plain Locale constructor.
icu::Locale icuLocale(std::string_view locale) {
    const std::string name(locale);
    if (name.find('-') != std::string::npos) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale tagged = icu::Locale::forLanguageTag(name, status);
        if (U_SUCCESS(status)) return tagged;
    }
    return icu::Locale(name.c_str());
}

// Days from 1970-01-01 to a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too: -1 gives era -1, where plain division would give 0 and
    // leave yoe negative before its unsigned cast.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year from 1 March, starting at 0: 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves the origin to 1970: for 1970-01-01, era 4 and
    // doe 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The local wall-clock time of `date` as an ICU date read in GMT.
UDate wallClock(Date date, const Calendar& calendar) {
    const LocalDateTime c = calendar.components(date);
    const long long days = daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
    const long long seconds = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
    // UDate counts milliseconds.
    return static_cast<UDate>(seconds) * 1000.0;
}

// Takes ownership of format; a null one, from a failed creation, gives an empty text.
std::string formatted(icu::DateFormat* format, Date date, const Calendar& calendar) {
    if (format == nullptr) return {};
    std::unique_ptr<icu::DateFormat> owned(format);
    // Without GMT here ICU would add the default zone's offset to a time that is already local.
    // The format deletes the zone it adopts, so it gets a clone of ICU's shared one.
    owned->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    icu::UnicodeString out;
    owned->format(wallClock(date, calendar), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

// The skeleton names the wanted fields only; the generator picks their order and punctuation for
// the locale. The caller owns the result, which is null on failure.
icu::DateFormat* withSkeleton(const char* skeleton, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale loc = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(loc, status));
    if (U_FAILURE(status) || !generator) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) return nullptr;
    auto* format = new icu::SimpleDateFormat(pattern, loc, status);
    if (U_FAILURE(status)) {
        delete format;
        return nullptr;
    }
    return format;
}

}  // namespace

std::string LocalFormat::shortTime(Date date, const Calendar& calendar, std::string_view locale) {
    return formatted(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale(locale)), date, calendar);
}

std::string LocalFormat::monthDay(Date date, const Calendar& calendar, std::string_view locale) {
    return formatted(withSkeleton("MMMd", locale), date, calendar);
}

std::string LocalFormat::dateAndTime(Date date, const Calendar& calendar, std::string_view locale) {
    return formatted(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort,
                                                             icuLocale(locale)),
                     date, calendar);
}

std::string LocalFormat::number(long long count, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icuLocale(locale), status));
    // Without an ICU format the count is still shown, as plain digits.
    if (U_FAILURE(status) || !format) return std::to_string(count);
    icu::UnicodeString out;
    format->format(static_cast<int64_t>(count), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace kestrand
