/*
 * Checks the saved state at two levels: as text, through encodeState and StoredState::load, and as
 * a file on disk, through StateFile. fullState supplies a filled state that the text tests encode,
 * read back and compare, and loadText hands literal JSON to the same loader. The loader answers
 * with a kind plus either a state or a damage, so tests assert the kind before they dereference
 * the rest. The StateFile tests work in a folder of their own, which is emptied before and after
 * each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "daemon/StateFile.h"
#include "daemon/StateLoadResult.h"
#include "daemon/StoredState.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

// 2026-12-15T05:13:10Z in seconds since 2001-01-01.
constexpr double decemberMorning = 819004390.0;

// Sets the three optional fields as well as a plan, so a key lost by the writer or the reader
// makes the round trip unequal.
StoredState fullState() {
    PlannedBlock block;
    block.id = *Uuid::parse("6F1C2A34-1B2C-4D5E-8F90-0123456789AB");
    block.name = "Focus";
    block.hard = true;
    // The fractions used here (0.125, 0.5, 0.25) are exact in a double even beside a number of
    // this size, so the dates can be compared with == after a round trip.
    block.start = Date{decemberMorning + 0.125};
    block.end = Date{decemberMorning + 5400.5};
    block.hosts = {"example.com"};
    StoredState state;
    state.plan.blocks = {block};
    state.appBundlePath = "/opt/kestrand";
    state.timeZoneIdentifier = "Europe/Zurich";
    state.release = HardLockRelease{Date{decemberMorning - 0.25}, 3};
    return state;
}

// The false means that no set-aside file lies beside the state; the flag decides the result when
// there are no contents.
StateLoadResult loadText(std::string_view text) { return StoredState::load(text, false); }

TEST(StoredState, RoundTripsEveryFieldWithFractionalDates) {
    const auto state = fullState();
    const auto result = loadText(encodeState(state));
    ASSERT_EQ(result.kind, StateLoadResult::Kind::loaded) << (result.damage ? result.damage->description() : "");
    EXPECT_EQ(*result.state, state);
}

TEST(StoredState, WritesKeysInOrderCompactAndWithoutAbsentOnes) {
    const std::string full = encodeState(fullState());
    // Looks for the key with its quotes and colon, so a value that holds the same word does not
    // match.
    const auto at = [&](const char* key) { return full.find(std::string("\"") + key + "\":"); };
    // Position 1 is directly behind the opening brace: version is the first key and no blank
    // precedes it.
    EXPECT_EQ(at("version"), 1u);
    EXPECT_LT(at("version"), at("plan"));
    EXPECT_LT(at("plan"), at("appBundlePath"));
    EXPECT_LT(at("appBundlePath"), at("timeZoneIdentifier"));
    EXPECT_LT(at("timeZoneIdentifier"), at("release"));
    EXPECT_EQ(full.find('\n'), std::string::npos);
    // No value in fullState contains a colon followed by a blank, so a hit could only come from
    // spacing between key and value.
    EXPECT_EQ(full.find(": "), std::string::npos);

    // Optional fields without a value leave out their key instead of writing null, while the two
    // empty lists of the plan are still written.
    EXPECT_EQ(encodeState(StoredState{}), R"({"version":1,"plan":{"blocks":[],"schedules":[]}})");
}

TEST(StoredState, TheDetailsTextHoldsEverythingButThePlanAndReadsBack) {
    const StoredState state = fullState();
    const std::string text = encodeDetails(state);
    EXPECT_EQ(text.find("\"plan\""), std::string::npos);
    // The block's name occurs nowhere else in the state, so finding it would mean that part of the
    // plan got into the details.
    EXPECT_EQ(text.find(state.plan.blocks[0].name), std::string::npos);
    const auto details = StoredState::details(text);
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->appBundlePath, state.appBundlePath);
    EXPECT_EQ(details->timeZoneIdentifier, state.timeZoneIdentifier);
    EXPECT_EQ(details->release, state.release);
    EXPECT_EQ(details->plan, BlockPlan{});
    EXPECT_EQ(encodeDetails(StoredState{}), R"({"version":1})");
    // Bytes that are no JSON object give none, so a recovery looks elsewhere.
    for (const std::string& bytes : {std::string(), std::string(40, '\0'), std::string("[1]"), text.substr(0, 20)}) {
        // The bytes may be unprintable, so a failure prints their size, which tells the four
        // inputs apart: 0, 40, 3 and 20.
        EXPECT_FALSE(StoredState::details(bytes).has_value()) << bytes.size();
    }
}

TEST(StoredState, WritesTheBytesOfItsJsonForm) {
    // The file is written without building the JSON value; what readers of
    // earlier files expect is nlohmann's text of that value.
    StoredState odd = fullState();
    // Covers the cases a hand-written JSON string writer has to get right: quotes, a backslash, a
    // newline, another control byte, a valid two-byte character and 0xFF, which is never valid in
    // UTF-8.
    odd.plan.blocks[0].name = "\"Focus\" \\ \n\x01 \xC3\xBC \xFF";
    // The literal is split after \xBC because a hex escape takes in all hex digits that follow,
    // and the c of "cher" is one.
    odd.plan.blocks[0].hosts = {"", "b\xC3\xBC" "cher.example", "x\"y"};
    odd.appBundlePath = "/opt/k\xC3\xA9strand \"2\"";
    odd.timeZoneIdentifier.reset();
    for (const auto& state : {fullState(), odd, StoredState{}}) {
        // The -1 asks for compact text and the false leaves non-ASCII characters as UTF-8 bytes.
        // The replace handler turns invalid bytes into U+FFFD; with the default handler dump would
        // throw on the 0xFF in the odd state.
        EXPECT_EQ(encodeState(state), toJson(state).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
}

TEST(StoredState, ClassifiesFiles) {
    const std::string plan = R"("plan":{"blocks":[],"schedules":[]})";
    // A missing or null version loads like version 1, and null optionals and unknown keys do no
    // harm. The version is judged before the plan: version 3 with a plan of the wrong type is
    // reported as newer, and -4 without any plan is reported for its version.
    const struct {
        std::string text;
        StateLoadResult::Kind kind;
        std::optional<StateDamage> damage;
    } cases[] = {
        {"{" + plan + "}", StateLoadResult::Kind::loaded, std::nullopt},
        {R"({"version":null,)" + plan + "}", StateLoadResult::Kind::loaded, std::nullopt},
        {R"({"version":1,)" + plan + R"(,"appBundlePath":null,"later":[1,2]})", StateLoadResult::Kind::loaded,
         std::nullopt},
        {R"({"version":0,)" + plan + "}", StateLoadResult::Kind::damaged,
         StateDamage::unreadable("The file has version 0.")},
        {R"({"version":-4})", StateLoadResult::Kind::damaged, StateDamage::unreadable("The file has version -4.")},
        {R"({"version":3,"plan":"whatever"})", StateLoadResult::Kind::damaged, StateDamage::newerVersion(3)},
        {R"({"version":2})", StateLoadResult::Kind::damaged, StateDamage::newerVersion(2)},
    };
    for (const auto& c : cases) {
        const auto result = loadText(c.text);
        EXPECT_EQ(result.kind, c.kind) << c.text;
        // Compares the whole optional, so a loaded file must carry no damage and a damaged one
        // must match in its reason or version number too.
        EXPECT_EQ(result.damage, c.damage) << c.text;
    }
}

// The inputs range from text that is no JSON object to single fields that are missing or have the
// wrong type. Values are not converted: the version "1" as a string and 1.5 both make the file
// unreadable. A plan needs its blocks, although one without schedules loads, as
// UnknownKeysAreLostAtTheNextSave shows.
TEST(StoredState, UnreadableFilesGiveAReason) {
    const std::string plan = R"("plan":{"blocks":[],"schedules":[]})";
    const std::string cases[] = {
        "",
        "null",
        "[]",
        "not json",
        "{\"version\":1,",
        R"({"version":"1",)" + plan + "}",
        R"({"version":1.5,)" + plan + "}",
        R"({"version":1})",
        R"({"version":1,"plan":null})",
        R"({"version":1,"plan":{"schedules":[]}})",
        R"({"version":1,)" + plan + R"(,"appBundlePath":5})",
        R"({"version":1,)" + plan + R"(,"timeZoneIdentifier":[]})",
        R"({"version":1,)" + plan + R"(,"release":{"startedAt":"2024-03-10T10:00:00Z","confirmedDays":1}})",
        "{\"version\":1,\"plan\":{\"blocks\":[],\"schedules\":[]},\"appBundlePath\":\"\xff\"}",
        R"({"version":1,"plan":{"blocks":)" + std::string(100000, '[') + "}}",
    };
    for (const auto& text : cases) {
        const auto result = loadText(text);
        // Only the first 200 characters are printed, since one input holds 100,000 brackets. The
        // assertion stops the test before the lines below dereference a damage that is not there.
        ASSERT_EQ(result.kind, StateLoadResult::Kind::damaged) << text.substr(0, 200);
        EXPECT_EQ(result.damage->kind, StateDamage::Kind::unreadable) << text.substr(0, 200);
        EXPECT_FALSE(result.damage->reason.empty()) << text.substr(0, 200);
    }
    // The reasons are the reader's own: nlohmann's message for text that is
    // not JSON, the depth for a file nested past any the service writes.
    EXPECT_EQ(loadText("not json").damage->reason.rfind("The file is not JSON: [json.exception.parse_error.101]", 0), 0u);
    // The object and 100 open arrays make 101 levels, and none is ever closed. The reason names
    // the depth, so the limit takes effect before the parser reaches the missing end.
    EXPECT_EQ(loadText(R"({"version":1,"plan":)" + std::string(100, '[')).damage->reason,
              "The file nests deeper than 64 levels.");
}

TEST(StoredState, NoFileDependsOnEarlierSetAsideFiles) {
    // nullopt stands for a file that does not exist. An empty text is a file without contents,
    // which counts as unreadable.
    EXPECT_EQ(StoredState::load(std::nullopt, false), StateLoadResult::noFile());
    EXPECT_EQ(StoredState::load(std::nullopt, true), StateLoadResult::damaged(StateDamage::fileSetAsideEarlier()));
    // A file that exists wins over set-aside files beside it.
    EXPECT_EQ(StoredState::load(encodeState(StoredState{}), true).kind, StateLoadResult::Kind::loaded);
}

// The loader skips "extra" and fills in the missing version and schedules, and the writer knows
// only its own fields. Loading and saving therefore turns this text into the plain form of an
// empty state.
TEST(StoredState, UnknownKeysAreLostAtTheNextSave) {
    const auto result = loadText(R"({"plan":{"blocks":[]},"extra":{"a":1}})");
    ASSERT_EQ(result.kind, StateLoadResult::Kind::loaded);
    EXPECT_EQ(encodeState(*result.state), R"({"version":1,"plan":{"blocks":[],"schedules":[]}})");
}

TEST(StoredState, SetAsideNamesCarryTheUtcTimeInBasicForm) {
    // The 0.9 is cut off, not rounded: the name keeps second 10 instead of moving on to 11.
    const Date at{decemberMorning + 0.9};
    EXPECT_EQ(StoredState::setAsideName(StateDamage::unreadable("x"), at), "state.json.broken-20261215T051310Z");
    EXPECT_EQ(StoredState::setAsideName(StateDamage::newerVersion(3), at), "state.json.newer-v3-20261215T051310Z");
    EXPECT_EQ(StoredState::setAsideName(StateDamage::newerVersion(12), Date{0.0}),
              "state.json.newer-v12-20010101T000000Z");
    // This damage is reported when there is no current file, so there is nothing to move and no
    // name to give.
    EXPECT_FALSE(StoredState::setAsideName(StateDamage::fileSetAsideEarlier(), at));
}

TEST(StateDamage, DescribesItsCaseAndValue) {
    EXPECT_EQ(StateDamage::unreadable("bad").description(), "unreadable(bad)");
    EXPECT_EQ(StateDamage::newerVersion(3).description(), "newerVersion(3)");
    EXPECT_EQ(StateDamage::fileSetAsideEarlier().description(), "fileSetAsideEarlier");
    // Equality covers the reason and the version, not just the kind; the comparisons in
    // ClassifiesFiles rely on that.
    EXPECT_NE(StateDamage::unreadable("a"), StateDamage::unreadable("b"));
    EXPECT_NE(StateDamage::newerVersion(2), StateDamage::newerVersion(3));
}

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. The folder is
        // removed first in case an earlier process with the same id left one behind.
        root_ = fs::temp_directory_path() / ("kestrand-state-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // lstat looks at a link itself instead of its target, and the mask drops the file type bits so
    // that the result compares directly with values such as 0600.
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    static std::string contentsOf(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
};

TEST_F(StateFileTest, SavesPrivatelyAndReadsBack) {
    // Neither of the two folders exists yet, so saveState has to create the whole path.
    const StateFile file(root_ / "deeper" / "kestrand" / "state.json");
    file.saveState(fullState());
    EXPECT_EQ(modeOf(file.file()), 0600u);
    EXPECT_EQ(modeOf(file.folder()), 0700u);
    const auto read = file.readBytes();
    ASSERT_FALSE(read.error);
    EXPECT_EQ(StoredState::load(read.contents, false), StateLoadResult::loaded(fullState()));
}

TEST_F(StateFileTest, NarrowsAWideFolderAndReplacesTheFileWhole) {
    fs::create_directories(root_ / "kestrand");
    ::chmod((root_ / "kestrand").c_str(), 0755);
    const StateFile file(root_ / "kestrand" / "state.json");
    file.saveState(fullState());
    // The second state encodes to a shorter text than the first, so bytes left over from the first
    // save would show in the comparison below.
    file.saveState(StoredState{});
    EXPECT_EQ(modeOf(file.folder()), 0700u);
    EXPECT_EQ(contentsOf(file.file()), encodeState(StoredState{}));
    // A single entry means that saving left no temporary file next to the state.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.folder()), fs::directory_iterator()), 1);
}

TEST_F(StateFileTest, RefusesAFolderThatIsALink) {
    fs::create_directories(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "kestrand");
    const StateFile file(root_ / "kestrand" / "state.json");
    EXPECT_THROW(file.saveState(fullState()), StateFile::Error);
    // The exception alone is not enough: nothing may have been written through the link before it
    // was thrown.
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "state.json"));
}

TEST_F(StateFileTest, MissingFileIsNotFound) {
    const StateFile file(root_ / "kestrand" / "state.json");
    const auto read = file.readBytes();
    ASSERT_TRUE(read.error);
    EXPECT_TRUE(read.error->isNotFound());
    // Here even the folder is missing, which must count as no earlier set-aside file and not as a
    // failure.
    EXPECT_FALSE(file.stateSetAsideEarlier());
}

TEST_F(StateFileTest, SetsAsideWithoutEverReplacingAFile) {
    const StateFile file(root_ / "kestrand" / "state.json");
    // The same name is used for both moves, as happens when two files are set aside within one
    // second, because names carry whole seconds only.
    const std::string name = *StoredState::setAsideName(StateDamage::unreadable("x"), Date{decemberMorning});

    file.saveState(fullState());
    const auto first = file.setAside(name);
    ASSERT_FALSE(first.error) << first.error->message;
    EXPECT_EQ(first.path, file.folder() / name);
    EXPECT_TRUE(file.stateSetAsideEarlier());

    file.saveState(StoredState{});
    const auto second = file.setAside(name);
    ASSERT_FALSE(second.error) << second.error->message;
    // The name is taken by now, so setAside must choose another one and report it in path; the
    // contents below show that both files survived.
    EXPECT_NE(second.path, first.path);
    EXPECT_EQ(contentsOf(first.path), encodeState(fullState()));
    EXPECT_EQ(contentsOf(second.path), encodeState(StoredState{}));
    EXPECT_FALSE(fs::exists(file.file()));
}

TEST_F(StateFileTest, SeesBothKindsOfSetAsideNames) {
    const StateFile file(root_ / "state.json");
    for (const char* name : {"state.json.newer-v2-20261215T051310Z", "state.json.broken-20261215T051310Z"}) {
        // Each name starts from an empty folder, so neither kind can be found thanks to the other.
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::ofstream(root_ / "state.json.tmp") << "x";
        // The .tmp file shares the prefix state.json. but is no set-aside file. In the second
        // round the same object has already answered true once, so the answer must come from the
        // folder and not from memory.
        EXPECT_FALSE(file.stateSetAsideEarlier());
        std::ofstream(root_ / name) << "x";
        EXPECT_TRUE(file.stateSetAsideEarlier()) << name;
    }
}

}  // namespace
}  // namespace kestrand
