/*
 * Tests how lists are turned into their stored form and back, and how that form is kept in a file.
 * The merge tests need no disk: a built-in list is reduced to the user's changes and rebuilt from
 * the shipped list with the same id. The file tests load and save in a temporary folder of their
 * own, through a fake that can be told to fail, with a fixed clock and a captured log, so that
 * dated names and messages can be compared exactly. The names tests check path and name building
 * alone.
 */
#include "app/model/ListStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FakeListFiles.h"
#include "app/model/StoredFile.h"
#include "platform/Log.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

// 2024-03-10 07:00:00 UTC.
const Date fixedNow = Date::fromUnix(1710054000);

// The id must be a well-formed UUID, because the parse result is dereferenced without a check.
SiteList builtIn(const char* id, const char* name, std::vector<std::string> sites, ListColor color) {
    SiteList list;
    list.id = *Uuid::parse(id);
    list.name = name;
    list.mark = SiteList::Mark::symbol("star.fill");
    list.color = color;
    list.sites = std::move(sites);
    list.isBuiltIn = true;
    return list;
}

// Small stand-ins for the shipped lists, so that the rules are visible.
const std::vector<SiteList>& builtIns() {
    // Built on first use and then shared by the whole run, so tests copy a list before they change
    // it. The order First, Second, Third is what the merging cases expect.
    static const std::vector<SiteList> lists{
        builtIn("11111111-1111-4111-8111-111111111111", "First", {"a.example", "b.example"}, ListColor::teal),
        builtIn("22222222-2222-4222-8222-222222222222", "Second", {"c.example"}, ListColor::rose),
        builtIn("33333333-3333-4333-8333-333333333333", "Third", {}, ListColor::amber),
    };
    return lists;
}

SiteList ownList(std::string name, std::vector<std::string> sites = {}) {
    SiteList list;
    list.id = Uuid::random();
    list.name = std::move(name);
    // Reading a stored own list works its initials out from the name again, so the mark is made
    // the same way here. Otherwise a round trip would not compare equal. The name is taken from
    // the list, as the parameter has already been moved from.
    list.mark = SiteList::Mark::initials(SiteList::initials(list.name));
    list.color = ListColor::plum;
    list.sites = std::move(sites);
    return list;
}

// Keeps the order of the lists, so comparing two results checks the order as well as which lists
// are present.
std::vector<Uuid> idsOf(const std::vector<SiteList>& lists) {
    std::vector<Uuid> ids;
    for (const auto& list : lists) ids.push_back(list.id);
    return ids;
}

// ---- merge rules -----------------------------------------------------------

TEST(ListStoreMergeTest, OwnListsRoundTrip) {
    // An own list has no shipped list to be compared with, so its sites are stored as they are,
    // the repeated z.example included. The switched-off app org.gone is not among the list's apps
    // and must still survive the round trip.
    SiteList own = ownList("news sites", {"z.example", "a.example", "z.example"});
    own.apps = {BlockedApp{"org.example.Chat", "Chat", "/x/chat.desktop"}};
    own.disabledSites = {"z.example"};
    own.disabledApps = {"org.example.Chat", "org.gone"};
    const StoredList stored = ListStore::storedList(own, builtIns());
    EXPECT_EQ(stored.name, "news sites");
    EXPECT_EQ(stored.color, "plum");
    EXPECT_EQ(stored.sites, own.sites);
    EXPECT_FALSE(stored.isBuiltIn);
    // The result is an optional, which compares unequal to the list when it is empty, so this also
    // checks that something was read.
    EXPECT_EQ(ListStore::siteList(stored, builtIns()), own);
    EXPECT_EQ(ListStore::siteList(stored, builtIns())->mark, SiteList::Mark::initials("NS"));
}

TEST(ListStoreMergeTest, BuiltInListKeepsOnlyTheUsersChanges) {
    SiteList first = builtIns()[0];
    // Two additions in front, one of them repeated, and one that equals a
    // shipped entry.
    first.sites.insert(first.sites.begin(), {"new.example", "b.example", "other.example", "new.example"});
    first.disabledSites = {"a.example"};
    first.apps = {BlockedApp{"org.example.Game", "Game", "/x/game.desktop"}};
    first.disabledApps = {"org.example.Game"};
    const StoredList stored = ListStore::storedList(first, builtIns());
    EXPECT_TRUE(stored.isBuiltIn);
    // Name and colour are left out of a stored built-in list. Reading takes them from the shipped
    // list, as the checks further down show.
    EXPECT_EQ(stored.name, std::nullopt);
    EXPECT_EQ(stored.color, std::nullopt);
    // b.example goes because the shipped list has it. Storing takes out shipped entries, not
    // repeats, so new.example stays twice.
    EXPECT_EQ(stored.sites, (std::vector<std::string>{"new.example", "other.example", "new.example"}));
    EXPECT_EQ(stored.disabledSites, std::vector<std::string>{"a.example"});

    const auto read = ListStore::siteList(stored, builtIns());
    ASSERT_TRUE(read.has_value());
    // The stored additions come first, then the shipped sites: 3 + 2 = 5 entries. The b.example
    // that was put in front is back in its shipped place.
    EXPECT_EQ(read->sites,
              (std::vector<std::string>{"new.example", "other.example", "new.example", "a.example", "b.example"}));
    EXPECT_EQ(read->name, "First");
    EXPECT_EQ(read->mark, SiteList::Mark::symbol("star.fill"));
    EXPECT_EQ(read->color, ListColor::teal);
    EXPECT_EQ(read->disabledSites, std::set<std::string>{"a.example"});
    EXPECT_EQ(read->apps, first.apps);
    EXPECT_EQ(read->disabledApps, first.disabledApps);
}

TEST(ListStoreMergeTest, ASwitchedOffEntryTheHostListDroppedLosesItsMark) {
    StoredList stored;
    stored.id = builtIns()[1].id;
    stored.isBuiltIn = true;
    stored.sites = {"mine.example"};
    // The shipped list holds c.example and the user added mine.example, so both marks still have
    // an entry to switch off. gone.example is in neither and is dropped on reading.
    stored.disabledSites = {"gone.example", "mine.example", "c.example"};
    stored.disabledApps = {"org.not.in.list"};
    const auto read = ListStore::siteList(stored, builtIns());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->disabledSites, (std::set<std::string>{"c.example", "mine.example"}));
    // Switched-off apps are all kept.
    EXPECT_EQ(read->disabledApps, std::set<std::string>{"org.not.in.list"});
}

TEST(ListStoreMergeTest, OwnListDefaults) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> color;
        std::string expectedName;
        std::string initials;
        ListColor expectedColor;
    };
    // A missing name gives an empty name and empty initials. Initials come from the first two
    // words, in capitals: "social media for later" gives SM and "x" gives X. A colour that is
    // missing, empty or in the wrong case falls back to stone and does not make the list
    // unreadable.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, "", "", ListColor::stone},
        {"social media for later", "sage", "social media for later", "SM", ListColor::sage},
        {"x", "Sage", "x", "X", ListColor::stone},
        {"x", "", "x", "X", ListColor::stone},
    };
    for (const auto& c : cases) {
        StoredList stored;
        stored.id = Uuid::random();
        stored.name = c.name;
        stored.color = c.color;
        const auto read = ListStore::siteList(stored, builtIns());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->name, c.expectedName);
        EXPECT_EQ(read->mark, SiteList::Mark::initials(c.initials));
        EXPECT_EQ(read->color, c.expectedColor);
        EXPECT_FALSE(read->isBuiltIn);
    }
}

TEST(ListStoreMergeTest, MergingKeepsFileOrderAndAddsMissingBuiltIns) {
    const auto own = ListStore::storedList(ownList("Own"), builtIns());
    const auto third = ListStore::storedList(builtIns()[2], builtIns());
    // Marked as built-in, but no shipped list has its id, so there is nothing to rebuild it from.
    StoredList unknownBuiltIn;
    unknownBuiltIn.id = Uuid::random();
    unknownBuiltIn.isBuiltIn = true;
    struct Case {
        const char* what;
        std::vector<StoredList> stored;
        std::vector<Uuid> ids;
    };
    const std::vector<Case> cases{
        {"empty file", {}, idsOf(builtIns())},
        {"one built-in stored", {third, own}, {third.id, own.id, builtIns()[0].id, builtIns()[1].id}},
        {"unknown built-in dropped", {unknownBuiltIn, own}, {own.id, builtIns()[0].id, builtIns()[1].id, third.id}},
    };
    // Stored lists keep their file order, and built-in lists not in the file follow in shipped
    // order. With third and own stored, the result is third, own, First, Second. An empty file
    // therefore gives exactly the shipped lists.
    for (const auto& c : cases) EXPECT_EQ(idsOf(ListStore::mergedLists(c.stored, builtIns())), c.ids) << c.what;
}

TEST(ListStoreMergeTest, SwitchedOffEntriesAreStoredSorted) {
    SiteList own = ownList("Own");
    // Sorting goes by byte value, not by alphabet: "Z" is 0x5A and comes before "a" at 0x61, and
    // the accented letter starts with 0xC3, after all of ASCII. A fixed order makes equal sets
    // give equal stored text.
    own.disabledSites = {"\xc3\xa9.example", "b.example", "Z.example", "a.example"};
    own.disabledApps = {"org.z", "org.a"};
    const StoredList stored = ListStore::storedList(own, builtIns());
    EXPECT_EQ(stored.disabledSites,
              (std::vector<std::string>{"Z.example", "a.example", "b.example", "\xc3\xa9.example"}));
    EXPECT_EQ(stored.disabledApps, (std::vector<std::string>{"org.a", "org.z"}));
}

TEST(ListStoreMergeTest, BuiltInWithUnknownIdStoresAllSites) {
    // Without a shipped list of this id there is nothing to subtract, so both sites are stored and
    // none is taken for a shipped one.
    SiteList stray = builtIns()[0];
    stray.id = Uuid::random();
    EXPECT_EQ(ListStore::storedList(stray, builtIns()).sites, stray.sites);
}

// ---- the file --------------------------------------------------------------

class TempDirectory {
public:
    // The random part of the name keeps tests that run at the same time out of each other's
    // folders.
    TempDirectory() : path_(fs::temp_directory_path() / ("kestrand-lists-" + Uuid::random().text())) {
        fs::create_directories(path_);
    }
    ~TempDirectory() {
        // The overload with an error code reports a failure instead of throwing, and an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string. Binary mode keeps the bytes as they are,
// so damaged contents can be compared exactly.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed by the end
// of the statement and the store can read the file straight after.
void writeFile(const fs::path& file, const std::string& contents) {
    std::ofstream(file, std::ios::binary) << contents;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order. The listing includes names that start with a dot, so a
    // leftover temporary file fails the tests that compare whole folders.
    std::sort(names.begin(), names.end());
    return names;
}

class ListStoreFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this fixture, so TearDown has to put the previous one back before the
        // fixture is destroyed. Otherwise later log records would be added to a dead vector.
        previousSink_ = Log::setSink([this](const LogRecord& record) { records.push_back(record); });
    }
    void TearDown() override { Log::setSink(previousSink_); }

    // Each call makes a new store, so what one store saves and another loads must have gone
    // through the disk. Tests that need one store across several steps keep it in a variable. The
    // fixed clock makes set-aside names predictable.
    ListStore store(const fs::path& file) const { return ListStore(file, files, builtIns(), [] { return fixedNow; }); }
    fs::path listFile() const { return directory.path() / "lists.json"; }

    bool logged(LogLevel level, const std::string& prefix) const {
        for (const auto& record : records) {
            // rfind with position 0 can match at the start alone, which makes it a test for a
            // prefix. Messages may go on with details that a test does not pin.
            if (record.level == level && record.category == "lists" && record.message.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    TempDirectory directory;
    // Shared with the stores, so a test can switch a failure on or off after a store is made and
    // read the counters afterwards.
    std::shared_ptr<FakeListFiles> files = std::make_shared<FakeListFiles>();
    std::vector<LogRecord> records;

private:
    Log::Sink previousSink_;
};

// A missing file is an ordinary start, not a fault: no problem is returned, nothing is logged, and
// loading does not create the file.
TEST_F(ListStoreFileTest, NoFileGivesTheBuiltInListsSilently) {
    const auto loaded = store(listFile()).load();
    EXPECT_EQ(loaded.lists, builtIns());
    EXPECT_EQ(loaded.problem, std::nullopt);
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(fs::exists(listFile()));
}

TEST_F(ListStoreFileTest, SaveAndLoadRoundTripInANewFolder) {
    // Neither folder below the temporary one exists yet, so saving has to create both.
    const fs::path file = directory.path() / "data" / "Kestrand" / "lists.json";
    std::vector<SiteList> lists = builtIns();
    lists[0].sites.insert(lists[0].sites.begin(), "added.example");
    // Index 1 is still Second here, because the own list goes in front of it further down.
    lists[1].disabledSites = {"c.example"};
    SiteList own = ownList("Work stuff", {"mail.example"});
    own.apps = {BlockedApp{"org.example.Mail", "Mail", "/x/mail.desktop"}};
    own.disabledApps = {"org.example.Mail"};
    lists.insert(lists.begin() + 1, own);

    ASSERT_EQ(store(file).save(lists), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask takes off the file type bits. What is left must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto loaded = store(file).load();
    EXPECT_EQ(loaded.lists, lists);
    EXPECT_EQ(loaded.problem, std::nullopt);

    // The file keeps only the built-in list's addition.
    const StoredFile stored = StoredFile::decoded(contentsOf(file));
    EXPECT_EQ(stored.version, 1);
    ASSERT_EQ(stored.lists.size(), 4u);
    EXPECT_EQ(stored.lists[0].sites, std::vector<std::string>{"added.example"});
    // The own list was put at index 1, so index 2 is Second. Its one change is a switched-off
    // site, which is no addition, and so no sites are stored.
    EXPECT_TRUE(stored.lists[2].sites.empty());
}

TEST_F(ListStoreFileTest, UnreadableFileIsSetAsideUnderADatedName) {
    // JSON that stops in the middle. Loading falls back to the shipped lists and renames the file,
    // so the old name is gone while the bytes stay the same. The returned problem contains the new
    // name, so the user can be told where the file went.
    writeFile(listFile(), "{\"version\": 1, \"lists\": [");
    const auto loaded = store(listFile()).load();
    EXPECT_EQ(loaded.lists, builtIns());
    ASSERT_TRUE(loaded.problem.has_value());
    EXPECT_NE(loaded.problem->find("lists.json.broken-20240310T070000Z"), std::string::npos) << *loaded.problem;
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"lists.json.broken-20240310T070000Z"});
    EXPECT_EQ(contentsOf(directory.path() / "lists.json.broken-20240310T070000Z"), "{\"version\": 1, \"lists\": [");
    EXPECT_TRUE(logged(LogLevel::error, "Cannot read the lists: "));
}

TEST_F(ListStoreFileTest, ASecondUnreadableFileKeepsTheFirstSetAsideCopy) {
    writeFile(listFile(), "first broken");
    store(listFile()).load();
    // The clock stands still, so both files ask for the same dated name. The second gets "-2"
    // added instead of replacing the first copy.
    writeFile(listFile(), "second broken");
    store(listFile()).load();
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"lists.json.broken-20240310T070000Z",
                                                                   "lists.json.broken-20240310T070000Z-2"}));
    EXPECT_EQ(contentsOf(directory.path() / "lists.json.broken-20240310T070000Z"), "first broken");
    EXPECT_EQ(contentsOf(directory.path() / "lists.json.broken-20240310T070000Z-2"), "second broken");
}

TEST_F(ListStoreFileTest, WhenSetAsideFailsNothingIsSavedOverTheFile) {
    // Valid JSON, but the id is not a UUID. One such entry makes the whole file count as
    // unreadable.
    const std::string damaged = R"({"version": 1, "lists": [{"id": "broken"}]})";
    writeFile(listFile(), damaged);
    files->failSetAside = true;
    const ListStore listStore = store(listFile());

    const auto loaded = listStore.load();
    EXPECT_EQ(loaded.lists, builtIns());
    EXPECT_TRUE(loaded.problem.has_value());
    EXPECT_TRUE(logged(LogLevel::error, "Cannot move the unreadable lists aside: "));

    // The app saves right after loading: that save must not replace the only
    // copy of the user's lists.
    const auto failure = listStore.save(loaded.lists);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("cannot move aside"), std::string::npos) << *failure;
    // Saving is refused before a write is tried, which is why the damaged file is still there
    // unchanged.
    EXPECT_EQ(files->writes, 0);
    EXPECT_EQ(contentsOf(listFile()), damaged);
    EXPECT_TRUE(logged(LogLevel::error, "Cannot save the lists: "));

    // Once the file can be moved aside, the next save goes through.
    files->failSetAside = false;
    // The same store recovers without another load: this save moves the damaged file aside first
    // and then writes the new one.
    EXPECT_EQ(listStore.save(loaded.lists), std::nullopt);
    EXPECT_EQ(contentsOf(directory.path() / "lists.json.broken-20240310T070000Z"), damaged);
    EXPECT_EQ(listStore.load().lists, builtIns());
}

TEST_F(ListStoreFileTest, AFileThatBreaksAfterLoadingIsSetAsideBeforeSaving) {
    const ListStore listStore = store(listFile());
    ASSERT_EQ(listStore.save(builtIns()), std::nullopt);
    // The file was good at the last save and breaks in between. Saving has to look at what is on
    // the disk now, since relying on the earlier state would overwrite the edited text.
    writeFile(listFile(), "edited by hand and broken");
    EXPECT_EQ(listStore.save(builtIns()), std::nullopt);
    EXPECT_EQ(contentsOf(directory.path() / "lists.json.broken-20240310T070000Z"), "edited by hand and broken");
    EXPECT_EQ(listStore.load().problem, std::nullopt);
}

TEST_F(ListStoreFileTest, ANewerVersionIsReadButNeverOverwritten) {
    const SiteList own = ownList("Later");
    StoredFile newer;
    newer.version = 2;
    newer.lists = {ListStore::storedList(own, builtIns())};
    const std::string newerText = newer.encoded();
    writeFile(listFile(), newerText);
    const ListStore listStore = store(listFile());

    const auto loaded = listStore.load();
    // The own list from the file plus the three shipped lists make 4. A newer version is read as
    // far as possible, but a problem is still reported.
    ASSERT_EQ(loaded.lists.size(), 4u);
    EXPECT_EQ(loaded.lists[0], own);
    EXPECT_TRUE(loaded.problem.has_value());

    const auto failure = listStore.save(loaded.lists);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("newer version"), std::string::npos) << *failure;
    // A save writes version 1, so going ahead would replace the newer file with an older form. It
    // is refused, and the text stays the same byte for byte.
    EXPECT_EQ(contentsOf(listFile()), newerText);
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"lists.json"});
}

TEST_F(ListStoreFileTest, ANewerVersionThatCannotBeReadStaysInPlace) {
    // The lists are an object instead of an array, so they cannot be read, yet the version can.
    // That is enough to tell a newer file from a broken one, and it is not moved aside.
    const std::string newerText = R"({"version": 3, "lists": {"new": "layout"}})";
    writeFile(listFile(), newerText);
    const ListStore listStore = store(listFile());
    const auto loaded = listStore.load();
    EXPECT_EQ(loaded.lists, builtIns());
    EXPECT_TRUE(loaded.problem.has_value());
    EXPECT_TRUE(listStore.save(loaded.lists).has_value());
    EXPECT_EQ(contentsOf(listFile()), newerText);
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"lists.json"});
    EXPECT_EQ(files->setAsides, 0);
}

TEST_F(ListStoreFileTest, AFailedWriteIsReported) {
    files->failWrite = true;
    const auto failure = store(listFile()).save(builtIns());
    ASSERT_TRUE(failure.has_value());
    // The error text of the failed write must reach the caller, who gets it as the return value
    // and not as an exception.
    EXPECT_NE(failure->find("Injected failure"), std::string::npos);
    EXPECT_TRUE(logged(LogLevel::error, "Cannot save the lists: "));
    EXPECT_FALSE(fs::exists(listFile()));
}

TEST_F(ListStoreFileTest, AFolderThatIsAFileFailsCleanly) {
    // A plain file where the folder should be: nothing can be read, set
    // aside or written there, and the file itself stays as it was.
    const fs::path blocker = directory.path() / "Kestrand";
    writeFile(blocker, "not a folder");
    const ListStore listStore = store(blocker / "lists.json");
    // Both calls must return normally: loading gives the shipped lists and saving gives a failure
    // text.
    EXPECT_EQ(listStore.load().lists, builtIns());
    EXPECT_TRUE(listStore.save(builtIns()).has_value());
    EXPECT_EQ(contentsOf(blocker), "not a folder");
}

TEST_F(ListStoreFileTest, AReadErrorCountsAsAnUnreadableFile) {
    // The contents are valid and the read itself fails. The store cannot know what the file holds,
    // so it moves it aside just like a damaged one.
    writeFile(listFile(), StoredFile{}.encoded());
    files->failRead = true;
    const auto loaded = store(listFile()).load();
    EXPECT_EQ(loaded.lists, builtIns());
    EXPECT_EQ(files->setAsides, 1);
    EXPECT_TRUE(fs::exists(directory.path() / "lists.json.broken-20240310T070000Z"));
}

// ---- names -----------------------------------------------------------------

TEST(ListStoreNamesTest, DefaultFileFollowsXdgDataHome) {
    struct Case {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    };
    // An absolute XDG_DATA_HOME wins and needs no home. If it is unset, empty or relative, the
    // path is built from home with .local/share. Home must be absolute too, so "home/ann" gives an
    // empty path, the sign that there is no default place.
    const std::vector<Case> cases{
        {"/data", "/home/ann", "/data/Kestrand/lists.json"},
        {nullptr, "/home/ann", "/home/ann/.local/share/Kestrand/lists.json"},
        {"", "/home/ann", "/home/ann/.local/share/Kestrand/lists.json"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/Kestrand/lists.json"},
        {"/data", nullptr, "/data/Kestrand/lists.json"},
        {nullptr, nullptr, ""},
        {nullptr, "home/ann", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListStore::defaultFileURL(c.xdgDataHome, c.home), fs::path(c.expected)) << c.expected;
    }
}

TEST(ListStoreNamesTest, SetAsideNameCarriesTheUtcTimeInBasicFormat) {
    EXPECT_EQ(ListStore::setAsideName("lists.json", fixedNow), "lists.json.broken-20240310T070000Z");
    // A Date counts seconds from the start of 2001 in UTC, and 0.75 s still prints as 000000
    // because the fraction is dropped.
    EXPECT_EQ(ListStore::setAsideName("lists.json", Date{0.75}), "lists.json.broken-20010101T000000Z");
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

TEST_F(ListStoreFileTest, AListFileThatIsALinkIsReadAndSavedThroughTheLink) {
    // A dotfile manager keeps the real file elsewhere and links to it.
    const fs::path real = directory.path() / "dotfiles" / "lists.json";
    fs::create_directories(real.parent_path());
    std::vector<SiteList> lists = builtIns();
    lists.push_back(ownList("Linked", {"linked.example"}));
    ASSERT_EQ(store(real).save(lists), std::nullopt);
    fs::create_symlink(real, listFile());

    const auto loaded = store(listFile()).load();
    EXPECT_EQ(loaded.problem, std::nullopt);
    EXPECT_EQ(loaded.lists, lists);

    lists.back().sites.push_back("more.example");
    ASSERT_EQ(store(listFile()).save(lists), std::nullopt);
    // A rename onto the link's own name would put a plain file in its place and leave the real one
    // outdated. The link must still be a link, and the real file must hold the new site.
    EXPECT_TRUE(fs::is_symlink(listFile()));
    EXPECT_EQ(store(real).load().lists, lists);
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"dotfiles", "lists.json"}));
    EXPECT_EQ(namesIn(real.parent_path()), std::vector<std::string>{"lists.json"});
}

TEST_F(ListStoreFileTest, TemporaryFilesOfASaveCutOffAreRemovedAtLoad) {
    ASSERT_EQ(store(listFile()).save(builtIns()), std::nullopt);
    // Leftovers are known by their name: a dot, the list file's name, ".tmp-" and sixteen hex
    // digits. "mine" does not fit the ending and ".other.json" belongs to another file, so 2 files
    // are removed, the number in the notice.
    writeFile(directory.path() / ".lists.json.tmp-0123456789abcdef", "half a");
    writeFile(directory.path() / ".lists.json.tmp-fedcba9876543210", "half b");
    // Not of this file's saves: kept.
    writeFile(directory.path() / ".lists.json.tmp-mine", "x");
    writeFile(directory.path() / ".other.json.tmp-0123456789abcdef", "x");
    const auto loaded = store(listFile()).load();
    EXPECT_EQ(loaded.problem, std::nullopt);
    EXPECT_EQ(namesIn(directory.path()),
              (std::vector<std::string>{".lists.json.tmp-mine", ".other.json.tmp-0123456789abcdef", "lists.json"}));
    EXPECT_TRUE(logged(LogLevel::notice, "Kestrand removes 2 temporary list files left by an earlier run."));
}

}  // namespace
}  // namespace kestrand
