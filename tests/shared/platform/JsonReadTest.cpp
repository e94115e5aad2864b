/*
 * Pins down how the json_read functions turn parsed JSON into typed values and how dates are
 * written and read in their two forms. Most readers take an object and a key, and failures arrive
 * as a DecodeError whose message starts with the path to the value; errorOf turns it into text for
 * comparing. Dates count seconds from 2001-01-01 UTC, stored as a plain number or as ISO 8601 text
 * with whole seconds, and both forms are also checked as round trips.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "platform/JsonRead.h"

using namespace kestrand;
namespace jr = kestrand::json_read;
using Json = nlohmann::json;

namespace {

// The message of the DecodeError that f throws, or "no error".
template <typename F>
std::string errorOf(F&& f) {
    try {
        // Only DecodeError is caught, so an nlohmann exception that slipped through a reader would
        // fail the test instead of passing as a message.
        f();
    } catch (const DecodeError& e) {
        return e.what();
    }
    return "no error";
}

// Starting rfind at 0 lets it match only at the front, without searching the rest.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TEST(JsonRead, RequiredValuesOfTheRightType) {
    const Json obj = Json::parse(R"({"s":"text","b":true,"i":42,"f":30.0,"n":-1.5,
        "u":"0f8fad5b-d9cb-469f-a165-70867728950e","a":["x","y"],"ia":[1,2,3.0]})");
    EXPECT_EQ(jr::string(obj, "s"), "text");
    EXPECT_TRUE(jr::boolean(obj, "b"));
    EXPECT_EQ(jr::integer(obj, "i"), 42);
    // A float with no fractional part counts as an integer: 30.0 gives 30, as the 3.0 in ia gives
    // 3.
    EXPECT_EQ(jr::integer(obj, "f"), 30);
    EXPECT_EQ(jr::number(obj, "n"), -1.5);
    EXPECT_EQ(jr::number(obj, "i"), 42.0);
    // The letter case of the input is not kept: text() gives upper case.
    EXPECT_EQ(jr::uuid(obj, "u").text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(jr::strings(obj, "a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(jr::integers(obj, "ia"), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(JsonRead, FailuresNameTheKeyPath) {
    // big is 2^63, one more than std::int64_t holds, while neg is exactly its minimum and must
    // still be read.
    const Json obj = Json::parse(R"({"s":1,"b":"true","i":1.5,"big":9223372036854775808,"neg":-9223372036854775808,
        "nul":null,"u":"not-a-uuid","a":["x",2],"ia":[1,2.5],"o":[]})");
    struct Case {
        std::function<void()> read;
        const char* expectedPrefix;
    };
    // An element's path carries its index from zero, so in a the "x" passes and the 2 fails as
    // a[1]. The optional readers forgive a missing or null key but not a wrong type, and reading a
    // key from a value that is no object also gives a DecodeError under that key.
    const Case cases[] = {
        {[&] { jr::string(obj, "s"); }, "s: "},
        {[&] { jr::boolean(obj, "b"); }, "b: "},
        {[&] { jr::integer(obj, "i"); }, "i: "},
        {[&] { jr::integer(obj, "big"); }, "big: "},
        {[&] { jr::string(obj, "missing"); }, "missing: missing required key"},
        {[&] { jr::string(obj, "nul"); }, "nul: required key is null"},
        {[&] { jr::required(obj, "nul"); }, "nul: "},
        {[&] { jr::uuid(obj, "u"); }, "u: not a UUID"},
        {[&] { jr::strings(obj, "a"); }, "a[1]: "},
        {[&] { jr::integers(obj, "ia"); }, "ia[1]: "},
        {[&] { jr::object(obj.at("o"), "plan"); }, "plan: expected an object"},
        {[&] { jr::string(Json::array(), "s"); }, "s: "},
        {[&] { jr::optionalString(obj, "s"); }, "s: "},
        {[&] { jr::optionalInteger(obj, "i"); }, "i: "},
        {[&] { jr::optionalStrings(obj, "a"); }, "a[1]: "},
        {[&] { jr::optionalBoolean(obj, "s"); }, "s: "},
        {[&] { jr::date(obj, "s", DateForm::iso8601); }, "s: "},
        {[&] { jr::date(obj, "b", DateForm::number); }, "b: "},
    };
    for (const auto& c : cases) {
        const std::string message = errorOf(c.read);
        EXPECT_TRUE(startsWith(message, c.expectedPrefix)) << message << " / " << c.expectedPrefix;
    }
    EXPECT_EQ(jr::integer(obj, "neg"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(errorOf([&] { jr::integer(obj, "i"); }), "i: expected an integer, found a fractional number");
}

TEST(JsonRead, OptionalKeysAcceptMissingAndNull) {
    const Json obj = Json::parse(R"({"nul":null,"s":"x","d":12.5,"a":["p"]})");
    // A null key counts as absent, so has() tells whether there is a value, not whether the key is
    // written.
    EXPECT_FALSE(jr::has(obj, "nul"));
    EXPECT_FALSE(jr::has(obj, "missing"));
    EXPECT_TRUE(jr::has(obj, "s"));
    EXPECT_EQ(jr::optionalString(obj, "nul"), std::nullopt);
    EXPECT_EQ(jr::optionalString(obj, "missing"), std::nullopt);
    EXPECT_EQ(jr::optionalString(obj, "s"), "x");
    EXPECT_EQ(jr::optionalInteger(obj, "nul"), std::nullopt);
    EXPECT_EQ(jr::optionalUuid(obj, "missing"), std::nullopt);
    EXPECT_EQ(jr::optionalBoolean(obj, "missing"), std::nullopt);
    EXPECT_EQ(jr::optionalDate(obj, "d", DateForm::number), Date{12.5});
    EXPECT_EQ(jr::optionalDate(obj, "nul", DateForm::number), std::nullopt);
    // The list readers give an empty vector rather than nullopt, so a caller cannot tell an absent
    // list from an empty one.
    EXPECT_TRUE(jr::optionalStrings(obj, "nul").empty());
    EXPECT_TRUE(jr::optionalUuids(obj, "missing").empty());
    EXPECT_EQ(jr::optionalStrings(obj, "a"), (std::vector<std::string>{"p"}));
}

TEST(JsonRead, NonFiniteNumbersBuiltInCodeAreRejected) {
    // JSON text has no way to write NaN or infinity, so these values are set in code.
    Json obj;
    obj["d"] = std::numeric_limits<double>::quiet_NaN();
    obj["e"] = std::numeric_limits<double>::infinity();
    EXPECT_NE(errorOf([&] { jr::date(obj, "d", DateForm::number); }), "no error");
    EXPECT_NE(errorOf([&] { jr::number(obj, "e"); }), "no error");
    EXPECT_NE(errorOf([&] { jr::integer(obj, "e"); }), "no error");
}

TEST(JsonRead, NumberDatesRoundTripBitExactly) {
    for (const double seconds : {0.0, 731'746'800.123456789, -1.0 / 3.0,
                                 7.5e8 + 1.0 / 7.0, 1e300, -4.9e-324, 123456789.0}) {
        const Json written = dateToJson(Date{seconds}, DateForm::number);
        const Json read = Json::parse(written.dump());
        const Date back = jr::asDate(read, DateForm::number, "d");
        // Bytes are compared because == would accept -0.0 for 0.0.
        EXPECT_EQ(std::memcmp(&back.seconds, &seconds, sizeof seconds), 0) << written.dump();
    }
}

TEST(JsonRead, Iso8601WritesUtcWithWholeSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are floored, not cut towards zero: -0.5 becomes -1, the last second of 2000. Times
    // outside the years 0000 to 9999 are held at the nearest end, and NaN is written as 0.
    const Case cases[] = {
        {0.0, "2001-01-01T00:00:00Z"},
        {0.999, "2001-01-01T00:00:00Z"},
        {-0.5, "2000-12-31T23:59:59Z"},
        {-978307200.0, "1970-01-01T00:00:00Z"},
        {731'746'800.0, "2024-03-10T07:00:00Z"},
        {731'746'859.75, "2024-03-10T07:00:59Z"},
        {5.0e12, "9999-12-31T23:59:59Z"},
        {-5.0e12, "0000-01-01T00:00:00Z"},
        {std::numeric_limits<double>::quiet_NaN(), "2001-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iso8601(Date{c.seconds}), c.text) << c.seconds;
    }
    EXPECT_EQ(dateToJson(Date{731'746'800.0}, DateForm::iso8601), Json("2024-03-10T07:00:00Z"));
}

TEST(JsonRead, Iso8601Parsing) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // Offsets are subtracted to reach UTC: 12:30 at +0530 is 07:00, the same 731746800 as the
    // first row. The colon in an offset is optional, but its hours need two digits; fractions,
    // lower-case letters, a missing zone and dates the calendar lacks are refused rather than
    // repaired.
    const Case cases[] = {
        {"2024-03-10T07:00:00Z", 731'746'800.0},
        {"2024-03-10T09:00:00+02:00", 731'746'800.0},
        {"2024-03-10T02:00:00-05:00", 731'746'800.0},
        {"2024-03-10T12:30:00+0530", 731'746'800.0},
        {"2001-01-01T00:00:00Z", 0.0},
        {"2000-02-29T12:00:00Z", -978307200.0 + 951825600.0},
        {"1970-01-01T00:00:00Z", -978307200.0},
        {"9999-12-31T23:59:59Z", std::nullopt},  // checked for presence below
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"2024-03-10", std::nullopt},
        {"2024-03-10T07:00:00", std::nullopt},
        {"2024-03-10 07:00:00Z", std::nullopt},
        {"2024-03-10t07:00:00z", std::nullopt},
        {"2024-03-10T07:00:00.5Z", std::nullopt},
        {"2024-03-10T07:00:00ZZ", std::nullopt},
        {"2024-03-10T07:00:00+2:00", std::nullopt},
        {"2024-03-10T07:00:00+02:0x", std::nullopt},
        {"2024-03-10T07:00:00+24:00", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-04-31T00:00:00Z", std::nullopt},
        {"2024-03-10T24:00:00Z", std::nullopt},
        {"2024-03-10T07:60:00Z", std::nullopt},
        {"2024-03-10T07:00:60Z", std::nullopt},
        {"-024-03-10T07:00:00Z", std::nullopt},
        {"+2024-03-10T07:00:00Z", std::nullopt},
        {"0000-01-01T00:00:00+01:00", std::nullopt},  // would be year -1
        {"9999-12-31T23:59:59-01:00", std::nullopt},  // would be year 10000
        {" 2024-03-10T07:00:00Z", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parseIso8601(c.text);
        // This row's nullopt is only a placeholder: the text must parse, and is checked by writing
        // it back. The continue keeps it from the comparison below, which would expect a failure.
        if (std::string(c.text) == "9999-12-31T23:59:59Z") {
            ASSERT_TRUE(parsed);
            EXPECT_EQ(iso8601(*parsed), c.text);
            continue;
        }
        EXPECT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        // A mismatch is already reported above; testing both keeps an empty optional from being
        // dereferenced.
        if (parsed && c.seconds) {
            EXPECT_EQ(parsed->seconds, *c.seconds) << c.text;
        }
    }
}

TEST(JsonRead, Iso8601RoundTripsWholeSeconds) {
    // The two large values fall in the years 0004 and 9986, inside the range iso8601 can write
    // without clamping.
    for (const double seconds : {0.0, -1.0, 731'746'800.0, -63'000'000'000.0, 252'000'000'000.0, 86399.0}) {
        const auto back = parseIso8601(iso8601(Date{seconds}));
        ASSERT_TRUE(back) << seconds;
        EXPECT_EQ(back->seconds, seconds);
    }
    // A date form mismatch is a type error, not a silent conversion.
    EXPECT_NE(errorOf([] { jr::asDate(Json(12.0), DateForm::iso8601, "end"); }), "no error");
    EXPECT_NE(errorOf([] { jr::asDate(Json("2024-03-10T07:00:00Z"), DateForm::number, "end"); }), "no error");
    EXPECT_EQ(errorOf([] { jr::asDate(Json("yesterday"), DateForm::iso8601, "end"); }), "end: not an ISO 8601 date");
}
