#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/JsonText.h"

using namespace kestrand;
using Json = nlohmann::json;

namespace {

// Equal values of equal types all the way down: nlohmann tells an integer
// from an unsigned one and both from a double, and the readers above rely
// on that (1.5 is no integer, -1 is no unsigned).
bool sameValue(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !sameValue(it.value(), *other)) return false;
        }
        return true;
    }
    // The text tells -0.0 from 0.0, which == does not.
    return a == b && a.dump() == b.dump();
}

std::string nlohmannQuoted(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonText, QuotesTextAsNlohmannWritesIt) {
    std::vector<std::string> texts = {
        "",
        "example.com",
        "say \"hi\" \\ back/slash",
        std::string("nul\0byte", 8),
        "\b\f\n\r\t\x01\x1f\x7f",
        "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87",
        "\xFF lone byte",                  // cannot begin a sequence
        "\x80\xBF continuation only",
        "cut \xE2\x82",                    // sequence cut by the end
        "cut \xE2\x82x then text",         // sequence cut by an ASCII byte
        "\xE2\xE2\x82\xAC",                // a lead byte breaks a sequence
        "\xC0\xAF overlong",
        "\xE0\x80\xAF overlong three",
        "\xED\xA0\x80 surrogate",
        "\xF4\x90\x80\x80 beyond U+10FFFF",
        "\xF0\x9F\x98 four cut",
        "\xC3",
    };
    // Long texts take another way: ASCII only, and with other bytes late.
    std::string plan;
    for (int i = 0; plan.size() < 9000; ++i) plan += "\"host" + std::to_string(i) + ".example\",\\\t\x01\x1f\x7f";
    texts.push_back(plan);
    texts.push_back(plan + "\xC3\xBC");
    texts.push_back(plan + "\xFF");
    texts.push_back(std::string(4095, 'a'));
    texts.push_back(std::string(4096, '"'));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        EXPECT_EQ(json_text::quoted(text), nlohmannQuoted(text)) << "case " << i;
        // For valid UTF-8 (what nlohmann writes without repair) the size is
        // known without writing.
        bool valid = true;
        try {
            (void)Json(text).dump();
        } catch (const Json::exception&) {
            valid = false;
        }
        if (valid) {
            EXPECT_EQ(json_text::quotedSize(text), nlohmannQuoted(text).size()) << "case " << i;
        }
        std::string out = "prefix:";
        json_text::appendQuoted(out, text);
        EXPECT_EQ(out, "prefix:" + nlohmannQuoted(text));
        std::string bare = "prefix:";
        json_text::appendEscaped(bare, text);
        EXPECT_EQ(bare, "prefix:" + nlohmannQuoted(text).substr(1, nlohmannQuoted(text).size() - 2)) << "case " << i;
    }
}

// A string past a megabyte (a plan inside a frame) is read another way:
// escapes of every kind and UTF-8 all along it, a run up to its end.
std::string longString(const std::string& tail) {
    std::string text = "\"";
    const std::string piece = R"(host.example \" \\ \/ \b\f\n\r\t \u0000\u00fc\u20AC\ud83d\ude00 )"
                              "Gr\xC3\xBC\xC3\x9F" "e ";
    while (text.size() < (std::size_t{1} << 20) + 5000) text += piece;
    return text + tail;
}

TEST(JsonText, WritesNumbersAndBooleansAsNlohmannDoes) {
    for (const std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1320}, INT64_MAX, INT64_MIN}) {
        std::string out;
        json_text::appendInteger(out, value);
        EXPECT_EQ(out, Json(value).dump());
    }
    for (const double value : {0.0, -0.0, 1.0, 731746800.5, 1e21, 0.1, -2.5e-7}) {
        std::string out;
        json_text::appendNumber(out, value);
        EXPECT_EQ(out, Json(value).dump());
    }
    std::string out;
    json_text::appendBoolean(out, true);
    json_text::appendBoolean(out, false);
    EXPECT_EQ(out, "truefalse");
}

TEST(JsonText, ObjectWriterSeparatesMembers) {
    std::string out;
    json_text::ObjectWriter object(out);
    json_text::appendInteger(object.key("a"), 1);
    json_text::appendQuoted(object.key("b"), "x");
    object.end();
    EXPECT_EQ(out, R"({"a":1,"b":"x"})");
    std::string empty;
    json_text::ObjectWriter none(empty);
    none.end();
    EXPECT_EQ(empty, "{}");
}

TEST(JsonText, ReadsWhatNlohmannReadsWithTheSameValueAndTypes) {
    const std::vector<std::string> texts = {
        "{}",
        "[]",
        " \t\r\n[ 1 , -1 , 0 , -0 , 1.5 , -0.0 , 2e3 , 2E-3 , 1.0 ] ",
        "18446744073709551615",         // largest unsigned
        "18446744073709551616",         // one more: a double
        "-9223372036854775808",         // smallest integer
        "-9223372036854775809",         // one less: a double
        "1e-400",                       // below the smallest double: zero
        "-2e-400",
        "4.9e-324",
        "true", "false", "null",
        R"("plain")",
        R"("esc \" \\ \/ \b \f \n \r \t")",
        R"("\u0000\u001f\u00fc\u20AC\ud83d\ude00")",
        "\"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\"",
        "\xEF\xBB\xBF{\"bom\":1}",
        R"({"a":1,"a":2,"b":[{"c":null}]})",
        R"({"t":"call","id":7,"m":"startBlockWithBlock:reply:","args":["{\"hosts\":[\"a.com\"]}"]})",
        "[[[[[[]]]]]]",
        std::string("[1]\0 what follows a NUL is not read", 35),
        "\"\x7f\"",
        longString("\""),
        "[" + longString(std::string(40, 'x') + "\"") + ",1]",
    };
    for (const auto& text : texts) {
        const Json expected = Json::parse(text);
        const Json read = json_text::parseJson(text, 64);
        EXPECT_TRUE(sameValue(read, expected)) << text << " gives " << read.dump() << ", not " << expected.dump();
    }
}

TEST(JsonText, RefusesWhatNlohmannRefusesWithItsMessage) {
    const std::vector<std::string> texts = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{1:2}",
        "[1 2]",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "+1",
        "tru",
        "nul",
        "True",
        "NaN",
        "[] []",
        "\"open",
        "\"ctl \x01\"",
        "\"tab \t\"",
        "\"bad \\x\"",
        "\"\\u12G4\"",
        "\"\\ud83d\"",                  // high surrogate alone
        "\"\\ud83dx\"",
        "\"\\ud83d\\u0041\"",           // high surrogate and no low one
        "\"\\ude00\"",                  // low surrogate alone
        "\"\xFF\"",
        "\"\xC0\xAF\"",
        "\"\xE0\x80\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xE2\x82\"",
        "\xEF\xBB{}",                   // half a byte order mark
        "1e400",                        // beyond a double
        "-1e400",
        "/* comment */ 1",
        longString(""),                 // open at the end
        longString("\x01\""),
        longString("\\x\""),
        longString("\\ud83d\""),
        longString("\xE2\x82\""),
    };
    for (const auto& text : texts) {
        std::string expected;
        try {
            const Json read = Json::parse(text);
            ADD_FAILURE() << "nlohmann reads " << text << " as " << read.dump();
        } catch (const Json::exception& e) {
            expected = e.what();
        }
        try {
            const Json read = json_text::parseJson(text, 64);
            ADD_FAILURE() << "read " << text << " as " << read.dump();
        } catch (const Json::exception& e) {
            EXPECT_EQ(std::string(e.what()), expected) << text;
        }
    }
}

TEST(JsonText, StopsAtTheDepthLimitAsAContainerOpens) {
    const auto nested = [](int levels, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += open;
        for (int i = 0; i < levels; ++i) text += close;
        return text;
    };
    EXPECT_NO_THROW((void)json_text::parseJson(nested(4, "[", "]"), 4));
    EXPECT_THROW((void)json_text::parseJson(nested(5, "[", "]"), 4), json_text::TooDeep);
    EXPECT_THROW((void)json_text::parseJson("[[{\"a\":[[]]}]]", 4), json_text::TooDeep);
    // Too deep and not even closed: the depth is what stops the reading.
    EXPECT_THROW((void)json_text::parseJson(nested(100, "[", ""), 64), json_text::TooDeep);
    // A syntax error before the depth is reached is the error.
    EXPECT_THROW((void)json_text::parseJson("[x" + nested(100, "[", "]") + "]", 64), Json::exception);
}

}  // namespace

namespace {

TEST(JsonText, SetsTheStringsOfAnOutermostArrayAside) {
    struct Case {
        std::string text;
        std::optional<std::vector<std::string>> aside;
    };
    const Case cases[] = {
        {R"({"id":1,"hosts":["a.com","b\"c","\u00fc"],"apps":["x"]})",
         std::vector<std::string>{"a.com", "b\"c", "\xC3\xBC"}},
        {R"({"hosts":[]})", std::vector<std::string>{}},
        {R"({"hosts":[ "a" , "b" ]})", std::vector<std::string>{"a", "b"}},
        // Not all strings: the array stays in the value as it is.
        {R"({"hosts":["a",1,"b"]})", std::nullopt},
        {R"({"hosts":[null]})", std::nullopt},
        {R"({"hosts":"a.com"})", std::nullopt},
        {R"({"hosts":null})", std::nullopt},
        // Only the outermost object's key.
        {R"({"block":{"hosts":["a"]}})", std::nullopt},
        {R"([{"hosts":["a"]}])", std::nullopt},
        // The last of a repeated key counts, as for nlohmann.
        {R"({"hosts":["a"],"hosts":["b","c"]})", std::vector<std::string>{"b", "c"}},
        {R"({"hosts":["a"],"hosts":5})", std::nullopt},
        {R"({"hosts":[1],"hosts":["b"]})", std::vector<std::string>{"b"}},
    };
    for (const auto& c : cases) {
        std::optional<std::vector<std::string>> aside = std::vector<std::string>{"left over"};
        const Json read = json_text::parseJson(c.text, 64, "hosts", aside);
        EXPECT_EQ(aside, c.aside) << c.text;
        // With the texts put back, the value is nlohmann's.
        Json whole = read;
        if (aside) {
            EXPECT_EQ(read["hosts"], Json::array()) << c.text;
            whole["hosts"] = *aside;
        }
        EXPECT_TRUE(sameValue(whole, Json::parse(c.text))) << c.text;
    }
    // Refused text is refused alike, with nothing set aside.
    for (const std::string text : {R"({"hosts":["a",]})", R"({"hosts":["a")", R"({"hosts":["\ud800"]})"}) {
        std::optional<std::vector<std::string>> aside;
        EXPECT_THROW((void)json_text::parseJson(text, 64, "hosts", aside), Json::exception) << text;
        EXPECT_EQ(aside, std::nullopt) << text;
    }
    std::optional<std::vector<std::string>> aside;
    EXPECT_THROW((void)json_text::parseJson(R"({"hosts":["a"]})", 1, "hosts", aside), json_text::TooDeep);
}

}  // namespace
