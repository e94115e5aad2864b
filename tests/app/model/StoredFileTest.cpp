/*
 * Checks the JSON form of the saved lists in both directions: what the encoder writes, what the
 * decoder accepts, and which input it refuses with a DecodeError. The encoding tests start from
 * one fully filled list, while the decoding tests use literal JSON so that single keys can be left
 * out or mistyped. Reading the version on its own is tested separately, because it has to work
 * where a full decode would fail.
 */
#include "app/model/StoredFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/JsonRead.h"

namespace kestrand {
namespace {

// Written in upper case because the encoding test looks for exactly this spelling in the output.
const char* const ownID = "0A1B2C3D-0000-4000-8000-00000000000A";

// Fills every field that the encoding test looks for, including the optional name and colour. The
// parsed ID is dereferenced without a check, so the constant above must stay a valid UUID.
StoredList ownList() {
    StoredList list;
    list.id = *Uuid::parse(ownID);
    list.name = "News";
    list.color = "sky";
    list.sites = {"news.example", "b.example"};
    list.apps = {BlockedApp{"org.example.App", "App", "/usr/share/applications/org.example.App.desktop"}};
    list.disabledSites = {"b.example"};
    list.disabledApps = {"org.example.App"};
    return list;
}

TEST(StoredFileTest, EncodesPrettyWithSortedKeys) {
    StoredFile file;
    file.lists = {ownList()};
    const std::string text = file.encoded();
    // "lists" before "version", and inside a list the keys in sorted order.
    const std::vector<std::string> keys{"\"lists\"",   "\"apps\"", "\"bundleID\"", "\"name\"",  "\"path\"",
                                        "\"color\"",   "\"disabledApps\"",        "\"disabledSites\"",
                                        "\"id\"",      "\"isBuiltIn\"",           "\"name\"", "\"sites\"",
                                        "\"version\""};
    // Each search starts where the last match ended, so a key that exists but comes too early is
    // not found. That is also why "name" can be listed twice: the first match belongs to the app,
    // the second to the list around it.
    std::size_t at = 0;
    for (const auto& key : keys) {
        const std::size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " after " << at << " in\n" << text;
        at = found + key.size();
    }
    // The line break and two spaces pin the indentation as well as the key.
    EXPECT_NE(text.find("\n  \"lists\": ["), std::string::npos) << text;
    EXPECT_NE(text.find("\"id\": \"0A1B2C3D-0000-4000-8000-00000000000A\""), std::string::npos);
    EXPECT_NE(text.find("\"version\": 1"), std::string::npos);
}

// An unset optional is written as no key at all rather than as null. The search for "name" covers
// the whole text, so it depends on the list having no apps, since each app writes a "name" of its
// own.
TEST(StoredFileTest, LeavesOutAbsentNameAndColour) {
    StoredList builtIn;
    builtIn.id = Uuid::random();
    builtIn.isBuiltIn = true;
    StoredFile file;
    file.lists = {builtIn};
    const std::string text = file.encoded();
    EXPECT_EQ(text.find("\"name\""), std::string::npos);
    EXPECT_EQ(text.find("\"color\""), std::string::npos);
    EXPECT_EQ(StoredFile::decoded(text), file);
}

TEST(StoredFileTest, RoundTrip) {
    StoredFile file;
    StoredList second = ownList();
    second.id = Uuid::random();
    // Only the name is dropped while the colour stays, so the two optionals are shown to be
    // independent.
    second.name = std::nullopt;
    // The repeated site must survive in place, which rules out storing sites as a set. The escapes
    // are UTF-8 bytes for an accented letter; each is followed by a character that is not a hex
    // digit, otherwise the compiler would read it as part of the escape.
    second.sites = {"dup.example", "dup.example", "\xc3\xa9t\xc3\xa9.example"};
    file.lists = {ownList(), second};
    EXPECT_EQ(StoredFile::decoded(file.encoded()), file);
    // A default file, with no lists, must also survive the trip.
    EXPECT_EQ(StoredFile::decoded(StoredFile{}.encoded()), StoredFile{});
}

// The decoder judges the layout, not the number: 2 and 0 are both accepted and kept as read. The
// unknown key "later" is ignored, so extra data at the top level does not make a file unreadable.
TEST(StoredFileTest, ReadsAnyVersionNumberWithTheSameLayout) {
    const auto file = StoredFile::decoded(R"({"version": 2, "lists": [], "later": {"x": 1}})");
    EXPECT_EQ(file.version, 2);
    EXPECT_TRUE(file.lists.empty());
    EXPECT_EQ(StoredFile::decoded(R"({"version": 0, "lists": []})").version, 0);
}

TEST(StoredFileTest, RejectsDamagedFiles) {
    // Has neither name nor colour, so the check that it decodes also proves both may be absent.
    // Present with the wrong type, as in the last two cases, they are still refused.
    const std::string list =
        R"({"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "sites": [], "apps": [], "disabledSites": [], "disabledApps": []})";
    // The valid list above decodes; every case below breaks one thing.
    ASSERT_NO_THROW(StoredFile::decoded(R"({"version": 1, "lists": [)" + list + "]}"));
    // Puts one list body into an otherwise valid file, so that a refusal can only stem from that
    // body.
    const auto withList = [](const std::string& body) { return R"({"version": 1, "lists": [)" + body + "]}"; };
    // Three kinds of damage are covered: text that is not complete JSON, a wrong shape at the top
    // level, and a missing or mistyped key inside a list. Types are not converted: 0 is no
    // boolean, "1" is no number, and 1.5 is not cut to 1.
    const std::vector<std::string> damaged{
        "",
        "not json",
        R"({"version": 1, "lists": [)",
        R"([{"version": 1, "lists": []}])",
        R"({"lists": []})",
        R"({"version": 1})",
        R"({"version": 1.5, "lists": []})",
        R"({"version": "1", "lists": []})",
        R"({"version": 1, "lists": {}})",
        R"({"version": 1, "lists": null})",
        withList("7"),
        withList(R"({"isBuiltIn": false, "sites": [], "apps": [], "disabledSites": [], "disabledApps": []})"),
        withList(R"({"id": "not-a-uuid", "isBuiltIn": false, "sites": [], "apps": [], "disabledSites": [], "disabledApps": []})"),
        withList(R"({"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": 0, "sites": [], "apps": [], "disabledSites": [], "disabledApps": []})"),
        withList(R"({"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "apps": [], "disabledSites": [], "disabledApps": []})"),
        withList(R"({"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "sites": [1], "apps": [], "disabledSites": [], "disabledApps": []})"),
        withList(R"({"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "sites": [], "disabledSites": [], "disabledApps": []})"),
        withList(R"({"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "sites": [], "apps": [{"bundleID": "a", "name": "A"}], "disabledSites": [], "disabledApps": []})"),
        withList(R"({"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "sites": [], "apps": [], "disabledApps": []})"),
        withList(R"({"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "sites": [], "apps": [], "disabledSites": []})"),
        withList(R"({"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "name": 5, "sites": [], "apps": [], "disabledSites": [], "disabledApps": []})"),
        withList(R"({"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "color": true, "sites": [], "apps": [], "disabledSites": [], "disabledApps": []})"),
    };
    // The exception type matters: a parser error that escaped as some other type would fail here,
    // so callers need to catch just DecodeError.
    for (const auto& text : damaged) EXPECT_THROW(StoredFile::decoded(text), DecodeError) << text;
}

TEST(StoredFileTest, ErrorsNameTheListAndKey) {
    // Both lists carry the same ID, and only the second is damaged. The message therefore has to
    // point to it by its position, counted from zero, which gives lists[1].
    try {
        StoredFile::decoded(
            R"({"version": 1, "lists": [{"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "sites": [], "apps": [], "disabledSites": [], "disabledApps": []}, {"id": "0A1B2C3D-0000-4000-8000-00000000000A", "isBuiltIn": false, "sites": "x", "apps": [], "disabledSites": [], "disabledApps": []}]})");
        // Reached only if nothing was thrown; without it the test would pass with no message
        // checked.
        FAIL() << "a string for sites must not read";
    } catch (const DecodeError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("lists[1]"), std::string::npos) << message;
        EXPECT_NE(message.find("sites"), std::string::npos) << message;
    }
}

// Answers with no value instead of throwing, even on broken or empty text. A "lists" of the wrong
// type does not matter, so version 3 is read from a file that a full decode would refuse. A quoted
// "2" and 2.5 count as no version, not as 2.
TEST(StoredFileTest, VersionOfReadsTheNumberEvenFromAnUnreadableLayout) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> version;
    };
    const std::vector<Case> cases{
        {R"({"version": 3, "lists": "changed"})", 3},
        {R"({"version": 1, "lists": []})", 1},
        {R"({"lists": []})", std::nullopt},
        {R"({"version": "2"})", std::nullopt},
        {R"({"version": 2.5})", std::nullopt},
        {"[2]", std::nullopt},
        {"{broken", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(StoredFile::versionOf(c.text), c.version) << c.text;
}

}  // namespace
}  // namespace kestrand
