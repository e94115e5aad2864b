/*
 * Works out a running browser's debugging address from text: the DevToolsActivePort file, the
 * command line, the kernel's TCP tables and the /json/version answer. The single parsers are fed
 * tables of cases, while the fixture tests run the whole check on a profile and a fake /proc in a
 * temporary folder. There a port counts only if the given process holds the socket that listens on
 * it at loopback. A port fixed on the command line beats the file, and the path is then left empty
 * to be read from the version answer. The last test reads flatpak ids, profile folders and
 * argument lists from process data.
 */
#include "app/core/linux/DevToolsEndpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/linux/BrowserProcesses.h"
#include "platform/Uuid.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

// The column titles of /proc/net/tcp. They stand first in each table, so the parser has to get
// past a line that is no socket.
const std::string tcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One table row with the fields in the kernel's order. The local address, the state and the inode
// vary, as these decide whether a row counts and what it yields.
std::string tcpLine(const std::string& local, const std::string& state, unsigned long inode) {
    return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  1000        0 " +
           std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(DevToolsEndpointTest, ParsesTheActivePortFile) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // The first line is the port, the second the browser's path. 65536 is one past the largest
    // port, and 92x2 starts with digits, so a parser that stopped at the first bad character would
    // yield port 92.
    const std::vector<Case> cases{
        {"as written", "32943\n/devtools/browser/2287e0ca-4880-42d1-8c9a-6302f056d17e", true},
        {"trailing line feed", "9222\n/devtools/browser/abc\n", true},
        {"port zero", "0\n/devtools/browser/abc", false},
        {"port too large", "65536\n/devtools/browser/abc", false},
        {"not a number", "92x2\n/devtools/browser/abc", false},
        {"other path", "9222\n/devtools/page/abc", false},
        {"path with a query", "9222\n/devtools/browser/abc?x=1", false},
        {"one line", "9222", false},
    };
    for (const auto& c : cases) {
        const auto endpoint = DevToolsEndpoint::parse(c.text);
        EXPECT_EQ(endpoint.has_value(), c.valid) << c.name;
    }
    const auto endpoint = DevToolsEndpoint::parse("9222\n/devtools/browser/abc");
    // Ends the test if nothing was parsed, since the next line dereferences the optional.
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->webSocketURL(), "ws://127.0.0.1:9222/devtools/browser/abc");
}

TEST(DevToolsEndpointTest, FindsOnlyLoopbackListeners) {
    const std::string table = tcpHeader + tcpLine("0100007F:240E", "0A", 111) +  // 127.0.0.1:9230 listening
                              tcpLine("0100007F:240E", "01", 112) +                // established
                              tcpLine("00000000:240E", "0A", 113) +                // 0.0.0.0
                              tcpLine("0100007F:240F", "0A", 114);                 // another port
    EXPECT_EQ(DevToolsEndpoint::listeningInodes(table, 9230, false), (std::set<unsigned long>{111}));
    // The IPv6 address ::1 is written as four 32-bit words, each byte-swapped, so its final 1
    // shows as 01000000.
    const std::string table6 = tcpHeader + tcpLine("00000000000000000000000001000000:240E", "0A", 211);
    EXPECT_EQ(DevToolsEndpoint::listeningInodes(table6, 9230, true), (std::set<unsigned long>{211}));
}

// Puts a profile whose file names port 9230 and a fake /proc under one root, so the check runs
// without a real browser. Processes exist only once a test calls process; one without a cmdline
// file gets its port from the profile's file.
class DevToolsOwnerTest : public testing::Test {
protected:
    void SetUp() override {
        // A random name keeps tests that run at the same time out of each other's folders.
        root = fs::temp_directory_path() / ("devtools-" + Uuid::random().text());
        profile = root / "profile";
        fs::create_directories(profile);
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a test reads it.
        std::ofstream(profile / "DevToolsActivePort") << "9230\n/devtools/browser/abc";
    }
    // remove_all deletes the links under fd themselves and does not follow them, so /dev/null
    // stays untouched.
    void TearDown() override { fs::remove_all(root); }

    // A process in the fake /proc with one socket and the loopback table.
    void process(int pid, unsigned long socketInode, unsigned long listeningInode) {
        const fs::path folder = root / "proc" / std::to_string(pid);
        fs::create_directories(folder / "fd");
        fs::create_directories(folder / "net");
        // The kernel shows an open socket as a link whose text is socket:[inode]. The target does
        // not exist as a file, so the link has to be read, not opened.
        fs::create_symlink("socket:[" + std::to_string(socketInode) + "]", folder / "fd" / "7");
        fs::create_symlink("/dev/null", folder / "fd" / "0");
        std::ofstream(folder / "net" / "tcp") << tcpHeader << tcpLine("0100007F:240E", "0A", listeningInode);
    }

    fs::path root;
    fs::path profile;
};

TEST_F(DevToolsOwnerTest, TheBrowserMustHoldTheListeningSocket) {
    process(100, 555, 555);  // the browser listens itself
    process(200, 777, 555);  // another process: the port is someone else's
    // Process 100 holds inode 555 on descriptor 7, the same inode as the row for port 9230, so it
    // passes. Process 200 sees 555 in its table but holds 777, so it fails with the same profile.
    const auto owned = DevToolsEndpoint::checked(profile, 100, root / "proc");
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->port, 9230);
    EXPECT_FALSE(DevToolsEndpoint::checked(profile, 200, root / "proc"));
    // Process 300 has no folder at all, which must give an empty result and not an exception.
    EXPECT_FALSE(DevToolsEndpoint::checked(profile, 300, root / "proc"));
    // With the file gone and no cmdline written, nothing names a port, although process 100 still
    // listens.
    fs::remove(profile / "DevToolsActivePort");
    EXPECT_FALSE(DevToolsEndpoint::checked(profile, 100, root / "proc"));
}

// A browser started with a fixed port writes no DevToolsActivePort: its
// command line gives the port, with the same check of the socket's owner.
TEST_F(DevToolsOwnerTest, AFixedPortComesFromTheCommandLine) {
    fs::remove(profile / "DevToolsActivePort");
    process(100, 555, 555);
    process(200, 777, 555);
    using namespace std::string_literals;
    // The arguments in cmdline are separated by NUL bytes. The s suffix keeps them; a string made
    // from a plain literal would end at the first NUL and lose the port option.
    const std::string arguments = "/usr/lib/chromium/chromium\0--remote-debugging-port=9230\0https://a.example/"s;
    std::ofstream(root / "proc" / "100" / "cmdline", std::ios::binary) << arguments;
    std::ofstream(root / "proc" / "200" / "cmdline", std::ios::binary) << arguments;
    const auto owned = DevToolsEndpoint::checked(profile, 100, root / "proc");
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->port, 9230);
    // The command line gives a port but no path, so the path still has to be asked for at
    // versionURL.
    EXPECT_TRUE(owned->needsPath());
    EXPECT_EQ(owned->versionURL(), "http://127.0.0.1:9230/json/version");
    EXPECT_FALSE(DevToolsEndpoint::checked(profile, 200, root / "proc")) << "the port is another process's";
    // Port 0 is Chromium's own choice, which it writes to the profile.
    std::ofstream(root / "proc" / "100" / "cmdline", std::ios::binary)
        << "/usr/lib/chromium/chromium\0--remote-debugging-port=0\0"s;
    EXPECT_FALSE(DevToolsEndpoint::checked(profile, 100, root / "proc"));
}

// A run on port 0 left its DevToolsActivePort behind; the browser now runs
// on a fixed port, and only that port is tried.
TEST_F(DevToolsOwnerTest, AStaleFileBesideAFixedPortIsIgnored) {
    using namespace std::string_literals;
    // Nothing listens on 41000, so a check that went by this file would come back empty.
    std::ofstream(profile / "DevToolsActivePort") << "41000\n/devtools/browser/stale";
    process(100, 555, 555);  // listens at 9230 (the fixed port)
    std::ofstream(root / "proc" / "100" / "cmdline", std::ios::binary)
        << "/usr/lib/chromium/chromium\0--remote-debugging-port=9230\0"s;
    const auto owned = DevToolsEndpoint::checked(profile, 100, root / "proc");
    ASSERT_TRUE(owned) << "the stale file hides the browser";
    EXPECT_EQ(owned->port, 9230);
    EXPECT_TRUE(owned->needsPath()) << "the stale file's path is not the browser's";

    // The file names the port that listens, but the command line names
    // another: the browser's own port does not listen, so nothing is used.
    std::ofstream(profile / "DevToolsActivePort") << "9230\n/devtools/browser/abc";
    std::ofstream(root / "proc" / "100" / "cmdline", std::ios::binary)
        << "/usr/lib/chromium/chromium\0--remote-debugging-port=9231\0"s;
    // The table lists 240E, which is 9230, while the command line asks for 9231, or 240F. Going
    // back to the file would pass the check, so an empty result proves that this does not happen.
    EXPECT_FALSE(DevToolsEndpoint::checked(profile, 100, root / "proc"));
}

// Chromium leaves DevToolsActivePort in the profile when it exits and does
// not rewrite it for a fixed port: the command line's port decides.
TEST(DevToolsEndpointTest, AFixedPortWinsOverTheProfilesFile) {
    const std::string file = "32943\n/devtools/browser/2287e0ca";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> file;
        // Empty when no endpoint is expected; the path is then not compared.
        std::optional<std::uint16_t> port;
        std::string path;  // empty: read from /json/version
    };
    // A fixed port leaves the path empty even beside a readable file, because that path belongs to
    // another run. In the last case the later option wins, and its 0 hands the choice back to the
    // file: 32943 with the file's path.
    const std::vector<Case> cases{
        {"fixed port beside a file left by a port-0 run", {"chromium", "--remote-debugging-port=9222"}, file, 9222, ""},
        {"fixed port without a file", {"chromium", "--remote-debugging-port=9222"}, std::nullopt, 9222, ""},
        {"fixed port beside an unreadable file", {"chromium", "--remote-debugging-port=9222"}, "junk", 9222, ""},
        {"port 0 goes by the file", {"chromium", "--remote-debugging-port=0"}, file, 32943, "/devtools/browser/2287e0ca"},
        {"port 0 without a file", {"chromium", "--remote-debugging-port=0"}, std::nullopt, std::nullopt, ""},
        {"no port goes by the file", {"chromium"}, file, 32943, "/devtools/browser/2287e0ca"},
        {"no command line goes by the file", {}, file, 32943, "/devtools/browser/2287e0ca"},
        {"no port and no file", {"chromium"}, std::nullopt, std::nullopt, ""},
        {"a fixed port set back to 0", {"chromium", "--remote-debugging-port=9222", "--remote-debugging-port=0"}, file,
         32943, "/devtools/browser/2287e0ca"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto endpoint = DevToolsEndpoint::chosen(c.arguments, c.file);
        // A mismatch ends the test here, so after the next line both optionals hold a value and
        // may be dereferenced.
        ASSERT_EQ(endpoint.has_value(), c.port.has_value());
        if (!endpoint) continue;
        EXPECT_EQ(endpoint->port, *c.port);
        EXPECT_EQ(endpoint->path, c.path);
    }
}

TEST(DevToolsEndpointTest, CommandLinePorts) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::uint16_t> port;
    };
    // No value means no fixed port, be it port 0, a missing option or bad text. 70000 does not fit
    // 16 bits: cut down it would become 70000 - 65536 = 4464, a wrong port that looks valid. The
    // page address contains the option's text, so the match has to begin where the argument
    // begins.
    const std::vector<Case> cases{
        {"fixed port", {"chromium", "--remote-debugging-port=9222"}, 9222},
        {"the last one counts", {"chromium", "--remote-debugging-port=9222", "--remote-debugging-port=9333"}, 9333},
        {"port 0", {"chromium", "--remote-debugging-port=0"}, std::nullopt},
        {"no option", {"chromium", "--remote-debugging-pipe"}, std::nullopt},
        {"too large", {"chromium", "--remote-debugging-port=70000"}, std::nullopt},
        {"not a number", {"chromium", "--remote-debugging-port=92x"}, std::nullopt},
        {"empty", {"chromium", "--remote-debugging-port="}, std::nullopt},
        {"a page address is no option", {"chromium", "https://x.example/?--remote-debugging-port=1"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DevToolsEndpoint::commandLinePort(c.arguments), c.port);
    }
}

TEST(DevToolsEndpointTest, BrowserPathFromTheVersionAnswer) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<std::string> path;
    };
    // The address must have a loopback host, the port that was asked and a browser path. 92220
    // begins with 9222, so the port has to be compared up to the slash. The question mark in a?b
    // would start a query and cut the path short.
    const std::vector<Case> cases{
        {"Chromium's answer",
         R"({"Browser":"Chrome/156.0","webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/browser/38aeba87-4143-472c"})",
         "/devtools/browser/38aeba87-4143-472c"},
        {"IPv6 loopback", R"({"webSocketDebuggerUrl":"ws://[::1]:9222/devtools/browser/abc"})",
         "/devtools/browser/abc"},
        {"another port", R"({"webSocketDebuggerUrl":"ws://127.0.0.1:9223/devtools/browser/abc"})", std::nullopt},
        {"a port that only starts the same", R"({"webSocketDebuggerUrl":"ws://127.0.0.1:92220/devtools/browser/abc"})",
         std::nullopt},
        {"another host", R"({"webSocketDebuggerUrl":"ws://evil.example:9222/devtools/browser/abc"})", std::nullopt},
        {"a page target", R"({"webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/page/abc"})", std::nullopt},
        {"odd characters", R"({"webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/browser/a?b"})", std::nullopt},
        {"no address", R"({"Browser":"Chrome/156.0"})", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DevToolsEndpoint::browserPathFromVersion(c.json, 9222), c.path);
    }
}

TEST(BrowserProcessesTest, FlatpakIdsAndProfiles) {
    // The id stands between app-flatpak- and the closing -1234.scope of the last path part. A
    // scope without that prefix gives an empty id.
    EXPECT_EQ(BrowserProcesses::flatpakIDFromCgroup(
                  "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-com.brave.Browser-1234.scope\n"),
              "com.brave.Browser");
    EXPECT_EQ(BrowserProcesses::flatpakIDFromCgroup("0::/user.slice/user-1000.slice/session-2.scope\n"), "");
    const auto& chromium = browserInfo(Browser::chromium);
    EXPECT_EQ(BrowserProcesses::profileFolder(chromium, {"/usr/lib/chromium/chromium", "--user-data-dir=/tmp/p"}, false),
              fs::path("/tmp/p"));
    // A relative folder is the browser's to resolve, not ours: the default is used.
    EXPECT_EQ(BrowserProcesses::profileFolder(chromium, {"x", "--user-data-dir=rel"}, false).filename(), "chromium");
    // The length is passed because a plain literal would stop at the first NUL: 1 + 1 + 15 + 1 =
    // 18 bytes. The final NUL ends the last argument and adds no empty one.
    EXPECT_EQ(BrowserProcesses::arguments(std::string("a\0--type=renderer\0", 18)),
              (std::vector<std::string>{"a", "--type=renderer"}));
}

}  // namespace
}  // namespace kestrand
