/*
 * Turns parsed JSON into typed values or throws a DecodeError that says where and why, and
 * converts dates to and from ISO 8601 text. The keyed readers first find a value, through a strict
 * lookup that throws or an optional one that gives a null pointer, and mostly hand it to an as...
 * function that checks its type. Arrays run the same checks per element, with the index in the
 * error path. Below that, integer day arithmetic on the proleptic Gregorian calendar serves both
 * directions of the date text, so what the parser accepts the writer can express. No state is kept
 * between calls.
 */
#include "platform/JsonRead.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <type_traits>

namespace kestrand {

namespace json_read {

namespace {

// Being [[noreturn]], this and wrongType() let the readers end on an error without a dummy return
// value. The path comes first in the message, so joinPath() can put outer levels in front of it.
[[noreturn]] void fail(const std::string& path, const std::string& problem) {
    throw DecodeError(path + ": " + problem);
}

const char* typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a Boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "an unreadable value";
    }
    return "an unknown value";
}

[[noreturn]] void wrongType(const std::string& path, const char* wanted, const Json& value) {
    fail(path, std::string("expected ") + wanted + ", found " + typeName(value));
}

// The value under key when it is present and not null; nullptr otherwise.
const Json* present(const Json& obj, const char* key) {
    // A container that is no object counts as having no key, so the optional readers give none
    // here where requiredValue() throws.
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// Absent and null are told apart in the message, though both are errors. The result refers into
// obj, so it lives no longer than obj does.
const Json& requiredValue(const Json& obj, const char* key) {
    if (!obj.is_object()) wrongType(key, "an object around the key", obj);
    const auto it = obj.find(key);
    if (it == obj.end()) fail(key, "missing required key");
    if (it->is_null()) fail(key, "required key is null");
    return *it;
}

std::string elementPath(const std::string& what, std::size_t index) {
    return what + "[" + std::to_string(index) + "]";
}

// Calls read with each element and its path, so a bad third element of "hosts" is reported as
// hosts[2]. The first bad element ends the whole read by exception; no partial list is returned.
template <typename T, typename Read>
std::vector<T> arrayOf(const Json& value, const std::string& what, Read read) {
    if (!value.is_array()) wrongType(what, "an array", value);
    std::vector<T> result;
    result.reserve(value.size());
    std::size_t index = 0;
    for (const auto& element : value) {
        // The element's path is written only for its error: a host list
        // may have a million elements.
        if constexpr (std::is_same_v<T, std::string>) {
            // An element that is not a string falls through to read(), which then throws with the
            // full path. Both routes advance index, or later paths would name the wrong element.
            if (element.is_string()) {
                result.push_back(element.template get<std::string>());
                ++index;
                continue;
            }
        }
        result.push_back(read(element, elementPath(what, index)));
        ++index;
    }
    return result;
}

}  // namespace

// Builds a nested path from the inside out: "rule" and "id: not a UUID" give "rule.id: not a
// UUID", while "rules" and "[2].id: not a UUID" give "rules[2].id: not a UUID", with no dot before
// the bracket.
std::string joinPath(const std::string& path, const std::string& message) {
    if (path.empty()) return message;
    if (!message.empty() && message.front() == '[') return path + message;
    return path + "." + message;
}

const Json& object(const Json& value, const std::string& what) {
    if (!value.is_object()) wrongType(what, "an object", value);
    return value;
}

const Json& required(const Json& obj, const char* key) { return requiredValue(obj, key); }

std::string string(const Json& obj, const char* key) { return asString(requiredValue(obj, key), key); }

bool boolean(const Json& obj, const char* key) {
    const Json& value = requiredValue(obj, key);
    if (!value.is_boolean()) wrongType(key, "a Boolean", value);
    return value.get<bool>();
}

std::int64_t integer(const Json& obj, const char* key) { return asInteger(requiredValue(obj, key), key); }

namespace {
double asNumber(const Json& value, const std::string& what) {
    if (!value.is_number()) wrongType(what, "a number", value);
    // Integers are accepted too and become doubles, so magnitudes above 2^53 may be rounded.
    const double d = value.get<double>();
    // JSON text cannot hold these; a value built in code could.
    if (!std::isfinite(d)) fail(what, "number is not finite");
    return d;
}
}  // namespace

double number(const Json& obj, const char* key) { return asNumber(requiredValue(obj, key), key); }

Uuid uuid(const Json& obj, const char* key) { return asUuid(requiredValue(obj, key), key); }

Date date(const Json& obj, const char* key, DateForm form) { return asDate(requiredValue(obj, key), form, key); }

std::vector<std::string> strings(const Json& obj, const char* key) {
    return arrayOf<std::string>(requiredValue(obj, key), key, asString);
}

// Moves the strings out instead of copying them, which leaves the array in obj with its old length
// but moved-from elements. If a later element is not a string, the earlier ones are already gone,
// so obj must not be read again after a failure.
std::vector<std::string> takeStrings(Json& obj, const char* key) {
    // The cast removes a const that requiredValue() added; obj itself is mutable here.
    Json& value = const_cast<Json&>(requiredValue(obj, key));
    if (!value.is_array()) wrongType(key, "an array", value);
    std::vector<std::string> result;
    result.reserve(value.size());
    for (auto& element : value.get_ref<Json::array_t&>()) {
        // Every earlier element added one string, so the result's size is also the index of this
        // element.
        if (!element.is_string()) wrongType(elementPath(key, result.size()), "a string", element);
        result.push_back(std::move(element.get_ref<std::string&>()));
    }
    return result;
}

std::vector<Uuid> uuids(const Json& obj, const char* key) {
    return arrayOf<Uuid>(requiredValue(obj, key), key, asUuid);
}

std::vector<std::int64_t> integers(const Json& obj, const char* key) {
    return arrayOf<std::int64_t>(requiredValue(obj, key), key, asInteger);
}

bool has(const Json& obj, const char* key) { return present(obj, key) != nullptr; }

// As in the other optional readers, absent and null give none, but a present value of the wrong
// type still throws.
std::optional<std::string> optionalString(const Json& obj, const char* key) {
    if (const Json* value = present(obj, key)) return asString(*value, key);
    return std::nullopt;
}

std::optional<bool> optionalBoolean(const Json& obj, const char* key) {
    if (const Json* value = present(obj, key)) {
        if (!value->is_boolean()) wrongType(key, "a Boolean", *value);
        return value->get<bool>();
    }
    return std::nullopt;
}

std::optional<std::int64_t> optionalInteger(const Json& obj, const char* key) {
    if (const Json* value = present(obj, key)) return asInteger(*value, key);
    return std::nullopt;
}

std::optional<Uuid> optionalUuid(const Json& obj, const char* key) {
    if (const Json* value = present(obj, key)) return asUuid(*value, key);
    return std::nullopt;
}

std::optional<Date> optionalDate(const Json& obj, const char* key, DateForm form) {
    if (const Json* value = present(obj, key)) return asDate(*value, form, key);
    return std::nullopt;
}

// An absent key, a null and an empty array all give an empty list; a caller that must tell them
// apart needs has() or required().
std::vector<std::string> optionalStrings(const Json& obj, const char* key) {
    if (const Json* value = present(obj, key)) return arrayOf<std::string>(*value, key, asString);
    return {};
}

std::vector<Uuid> optionalUuids(const Json& obj, const char* key) {
    if (const Json* value = present(obj, key)) return arrayOf<Uuid>(*value, key, asUuid);
    return {};
}

std::string asString(const Json& value, const std::string& what) {
    if (!value.is_string()) wrongType(what, "a string", value);
    return value.get<std::string>();
}

std::int64_t asInteger(const Json& value, const std::string& what) {
    // The library's is_number_integer() is also true for unsigned values. Those are kept out of
    // this branch because one above the int64 maximum would wrap to a negative number.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(what, "integer is too large");
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        // 30.0 is the integer 30; 1.5 is no integer at all.
        const double d = value.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) fail(what, "expected an integer, found a fractional number");
        // 2^63 is the first double above the int64 range.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) fail(what, "integer is too large");
        // Converting a double outside the int64 range is undefined, so the range test must come
        // first. Its lower bound is inclusive because -2^63 is both an exact double and the
        // smallest int64.
        return static_cast<std::int64_t>(d);
    }
    wrongType(what, "an integer", value);
}

Uuid asUuid(const Json& value, const std::string& what) {
    if (!value.is_string()) wrongType(what, "a UUID string", value);
    const auto parsed = Uuid::parse(value.get_ref<const std::string&>());
    if (!parsed) fail(what, "not a UUID");
    return *parsed;
}

Date asDate(const Json& value, DateForm form, const std::string& what) {
    switch (form) {
    case DateForm::number: return Date{asNumber(value, what)};
    case DateForm::iso8601: {
        if (!value.is_string()) wrongType(what, "an ISO 8601 date string", value);
        const auto parsed = parseIso8601(value.get_ref<const std::string&>());
        if (!parsed) fail(what, "not an ISO 8601 date");
        return *parsed;
    }
    }
    // Reached when form holds none of the listed values; the switch has no default.
    fail(what, "unknown date form");
}

}  // namespace json_read

namespace {

constexpr std::int64_t unixOffset = 978307200;
constexpr std::int64_t secondsPerDay = 86400;

// Rounds towards negative infinity where / rounds towards zero: floorDiv(-1, 86400) is -1, so the
// second before 1970 falls on day -1 as second 86399, not on day 0.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// civil-day algorithms).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 gives day 0.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil(): day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which
// is 1970-01-01.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365. The last term matters on the
    // final day of an era, doe 146096, which would otherwise yield year 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table unchecked.
unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : lengths[m - 1];
}

// The whole-second range that four-digit years can write.
constexpr std::int64_t firstIsoSecond = daysFromCivil(0, 1, 1) * secondsPerDay - unixOffset;
constexpr std::int64_t lastIsoSecond = daysFromCivil(9999, 12, 31) * secondsPerDay + secondsPerDay - 1 - unixOffset;

// Reads exactly `count` ASCII digits at text[pos].
std::optional<int> digits(const std::string& text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

nlohmann::json dateToJson(Date d, DateForm form) {
    if (form == DateForm::iso8601) return iso8601(d);
    return d.seconds;
}

std::string iso8601(Date d) {
    // Whole seconds, rounded down; dates beyond four-digit years are written
    // as the nearest year that can be written, and a NaN as the reference date.
    std::int64_t s = 0;
    // NaN must be caught first: it fails both comparisons below and would reach the integer cast.
    // The two bounds likewise keep that cast in range.
    if (std::isnan(d.seconds)) {
        s = 0;
    } else if (d.seconds <= static_cast<double>(firstIsoSecond)) {
        s = firstIsoSecond;
    } else if (d.seconds >= static_cast<double>(lastIsoSecond)) {
        s = lastIsoSecond;
    } else {
        // Floor, not truncation, keeps times before 2001 in order: -0.5 becomes -1 and is written
        // 2000-12-31T23:59:59Z.
        s = static_cast<std::int64_t>(std::floor(d.seconds));
    }
    const std::int64_t unixSeconds = s + unixOffset;
    const std::int64_t day = floorDiv(unixSeconds, secondsPerDay);
    const std::int64_t secondOfDay = unixSeconds - day * secondsPerDay;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned dayOfMonth = 0;
    civilFromDays(day, year, month, dayOfMonth);
    char buffer[32];
    // The clamping above holds the year to 0 to 9999, so the text is always 20 characters and fits
    // the buffer.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(year), month,
                  dayOfMonth, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay % 3600 / 60),
                  static_cast<int>(secondOfDay % 60));
    return buffer;
}

std::optional<Date> parseIso8601(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SS followed by Z, +HH:MM, -HH:MM, +HHMM or -HHMM.
    if (text.size() < 20) return std::nullopt;
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    // The month is tested before daysInMonth() uses it as an index, so the order of these
    // conditions matters. A leap second written as 60 is refused.
    if (*month < 1 || *month > 12 || *day < 1 || static_cast<unsigned>(*day) > daysInMonth(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    const std::string zone = text.substr(19);
    if (zone == "Z") {
        offsetSeconds = 0;
    } else if ((zone.size() == 6 && zone[3] == ':') || zone.size() == 5) {
        if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
        const auto offsetHours = digits(zone, 1, 2);
        const auto offsetMinutes = digits(zone, zone.size() == 6 ? 4 : 3, 2);
        if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        offsetSeconds = (*offsetHours * 3600 + *offsetMinutes * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::int64_t local = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) *
                                   secondsPerDay +
                               *hour * 3600 + *minute * 60 + *second;
    // The offset is subtracted because local time runs ahead of UTC to the east:
    // 2001-01-01T02:00:00+02:00 is 7200 - 7200, the reference date itself.
    const std::int64_t seconds = local - offsetSeconds - unixOffset;
    // An offset can carry a four-digit year over the edge; such a date could
    // not be written back the way it was read.
    if (seconds < firstIsoSecond || seconds > lastIsoSecond) return std::nullopt;
    return Date{static_cast<double>(seconds)};
}

}  // namespace kestrand
