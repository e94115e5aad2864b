/*
 * Checks the path from a host list file to its entries, and the lists that come with the app.
 * Parsing and reading are tried on small texts and on files in a temporary folder, then the strict
 * HostListCheck is run over bad samples and over the real lists. Reading is lenient and answers
 * failure with an empty list, so the tests on real lists also ask for a minimum size.
 */
#include "app/model/HostLists.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/model/HostListCheck.h"
#include "app/model/SiteList.h"
#include "app/model/WebsiteAddress.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

const fs::path repositoryResources =
    fs::path(KESTRAND_SOURCE_DIR) / "app" / "resources";

// Binary mode keeps carriage returns and other bytes as they are. A file that cannot be opened
// gives an empty string, which HostListCheck then reports as empty.
std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
public:
    // The random part of the name keeps test processes that run at the same time out of each
    // other's folders. The hostlists subfolder must exist before write, since opening a stream
    // does not create folders.
    TempDir() : path_(fs::temp_directory_path() / ("kestrand-hostlists-" + Uuid::random().text())) {
        fs::create_directories(path_ / "hostlists");
    }
    ~TempDir() {
        // With an error_code, remove_all reports file system errors without throwing, and a throw
        // from a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    void write(const std::string& name, std::string_view bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when a test reads it.
        std::ofstream(path_ / "hostlists" / name, std::ios::binary) << bytes;
    }

private:
    fs::path path_;
};

TEST(HostListsTest, ParseSplitsAtLineFeedsOnly) {
    struct Case {
        const char* name;
        std::string text;
        Lines entries;
    };
    // Just the empty pieces between line feeds are dropped. A line of three spaces stays as an
    // entry, and "a.com\r\nb.com\n" is one entry with both control characters inside.
    const Case cases[] = {
        {"empty", "", {}},
        {"final line feed", "a.com\nb.com\n", {"a.com", "b.com"}},
        {"no final line feed", "a.com\nb.com", {"a.com", "b.com"}},
        {"empty lines", "\n\na.com\n\n\nb.com\n\n", {"a.com", "b.com"}},
        {"spaces kept", "   \na.com \n", {"   ", "a.com "}},
        {"duplicates kept", "a.com\na.com\n", {"a.com", "a.com"}},
        {"no lower-casing", "A.COM\n", {"A.COM"}},
        {"carriage return before line feed does not split", "a.com\r\nb.com\n", {"a.com\r\nb.com"}},
        {"lone carriage return is content", "a.com\rb.com\n", {"a.com\rb.com"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostLists::parse(c.text), c.entries) << c.name;
    }
}

TEST(HostListsTest, ReadsTheResourceFileOrNothing) {
    TempDir dir;
    dir.write("mine.txt", "one.com\ntwo.com\n");
    // 0xC3 starts a two-byte sequence that 0x28 cannot continue. One such line costs the whole
    // file: the good one.com before it is not returned either.
    dir.write("bad.txt", "one.com\n\xC3\x28\n");
    EXPECT_EQ(HostLists::read(HostLists::fileFor("mine", dir.path())), (Lines{"one.com", "two.com"}));
    EXPECT_EQ(HostLists::read(HostLists::fileFor("missing", dir.path())), Lines{});
    EXPECT_EQ(HostLists::read(HostLists::fileFor("bad", dir.path())), Lines{});  // not UTF-8
    EXPECT_EQ(HostLists::read(dir.path()), Lines{});                              // a folder
    EXPECT_EQ(HostLists::fileFor("social", "/opt/k/share/kestrand"), fs::path("/opt/k/share/kestrand/hostlists/social.txt"));
}

TEST(HostListsTest, ResourceDirectoryOverride) {
    // The directory is shared by the whole process, so the current value is kept and put back at
    // the end. The checks in between are EXPECT, which carry on after a failure, so the last line
    // is still reached.
    const auto previous = HostLists::resourceDirectory();
    TempDir dir;
    dir.write("social.txt", "only.example\n");
    HostLists::setResourceDirectory(dir.path());
    EXPECT_EQ(HostLists::resourceDirectory(), dir.path());
    EXPECT_EQ(SiteList::readHostList("social"), Lines{"only.example"});
    // An empty path removes the override and brings back the compiled-in default.
    HostLists::setResourceDirectory({});
    EXPECT_EQ(HostLists::resourceDirectory(), fs::path(KESTRAND_DEFAULT_RESOURCE_DIR));
    HostLists::setResourceDirectory(previous);
}

TEST(HostListsTest, ShippedListsPassTheCheckAndReadBackWhole) {
    for (auto name : {HostLists::social, HostLists::porn, HostLists::gambling}) {
        SCOPED_TRACE(std::string(name));
        const auto file = HostLists::fileFor(name, repositoryResources);
        const auto text = fileText(file);
        EXPECT_EQ(HostListCheck::check(text), std::vector<HostListCheck::Problem>{});
        const auto entries = HostLists::read(file);
        // An empty list would pass the comparison below, because joining nothing and reading it
        // back can also give nothing.
        EXPECT_GE(entries.size(), 30u);
        // Every entry is already what reading it as a typed address gives.
        std::string joined;
        for (const auto& e : entries) joined += e + "\n";
        EXPECT_EQ(WebsiteAddress::read(joined).addresses, entries);
    }
}

TEST(HostListCheckTest, RefusesWhatTheAppWouldReadWrongly) {
    using P = HostListCheck::Problem;
    struct Case {
        const char* name;
        std::string text;
        std::vector<P> problems;
    };
    const Case cases[] = {
        {"good", "a.com\nb.org\n", {}},
        {"empty file", "", {{0, "is empty"}}},
        {"no final line feed", "a.com\nb.org", {{0, "does not end with a line feed"}}},
        {"carriage return", "a.com\r\nb.org\n", {{1, "has a carriage return"}}},
        {"byte order mark", "\xEF\xBB\xBF" "a.com\nb.org\n", {{1, "has a byte order mark"}}},
        {"blank line", "a.com\n\nb.org\n", {{2, "is blank"}}},
        {"space-only line", "a.com\n  \t\nb.org\n", {{2, "is blank"}}},
        {"no-break space line", "a.com\n\u00A0\nb.org\n", {{2, "is blank"}}},
        {"trailing space", "a.com \nb.org\n", {{1, "is not one bare valid host"}}},
        {"www prefix", "www.a.com\n", {{1, "is not one bare valid host"}}},
        {"upper case", "A.com\n", {{1, "is not one bare valid host"}}},
        {"link", "https://a.com/\n", {{1, "is not one bare valid host"}}},
        {"two hosts", "a.com b.org\n", {{1, "is not one bare valid host"}}},
        {"no dot", "localhost\n", {{1, "is not one bare valid host"}}},
        {"numeric", "10.0.0.1\n", {{1, "is not one bare valid host"}}},
        {"unsorted", "b.org\na.com\n", {{2, "is not in sorted order"}}},
        {"repeated", "a.com\na.com\n", {{2, "repeats the line before it"}}},
        {"not UTF-8", "a.com\n\xFF\n", {{0, "is not UTF-8"}}},
        {"several", "b.org\n\na.com\nx\n", {{2, "is blank"}, {3, "is not in sorted order"},
                                             {4, "is not one bare valid host"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostListCheck::check(c.text), c.problems) << c.name;
    }
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

TEST(ShippedHostListsTest, EachBuiltInListHoldsWhatAUserExpects) {
    const struct {
        // The sizes are lower bounds, so a list can grow without a change here.
        std::string_view resource;
        std::size_t atLeast;
        std::vector<std::string> wellKnown;
    } cases[] = {
        {HostLists::porn, 300, {"pornhub.com", "xvideos.com", "onlyfans.com", "chaturbate.com"}},
        {HostLists::gambling, 150, {"bet365.com", "draftkings.com", "pokerstars.com", "stake.com"}},
        {HostLists::social, 60, {"facebook.com", "instagram.com", "tiktok.com", "reddit.com", "x.com"}},
    };
    for (const auto& c : cases) {
        const auto hosts = HostLists::read(HostLists::fileFor(c.resource, KESTRAND_SHIPPED_RESOURCES));
        EXPECT_GE(hosts.size(), c.atLeast) << c.resource;
        for (const auto& host : c.wellKnown) {
            EXPECT_NE(std::find(hosts.begin(), hosts.end(), host), hosts.end()) << c.resource << ": " << host;
        }
    }
}

}  // namespace
}  // namespace kestrand
