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

const std::string tcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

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
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->webSocketURL(), "ws://127.0.0.1:9222/devtools/browser/abc");
}

TEST(DevToolsEndpointTest, FindsOnlyLoopbackListeners) {
    const std::string table = tcpHeader + tcpLine("0100007F:240E", "0A", 111) +  // 127.0.0.1:9230 listening
                              tcpLine("0100007F:240E", "01", 112) +                // established
                              tcpLine("00000000:240E", "0A", 113) +                // 0.0.0.0
                              tcpLine("0100007F:240F", "0A", 114);                 // another port
    EXPECT_EQ(DevToolsEndpoint::listeningInodes(table, 9230, false), (std::set<unsigned long>{111}));
    const std::string table6 = tcpHeader + tcpLine("00000000000000000000000001000000:240E", "0A", 211);
    EXPECT_EQ(DevToolsEndpoint::listeningInodes(table6, 9230, true), (std::set<unsigned long>{211}));
}

class DevToolsOwnerTest : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("devtools-" + Uuid::random().text());
        profile = root / "profile";
        fs::create_directories(profile);
        std::ofstream(profile / "DevToolsActivePort") << "9230\n/devtools/browser/abc";
    }
    void TearDown() override { fs::remove_all(root); }

    // A process in the fake /proc with one socket and the loopback table.
    void process(int pid, unsigned long socketInode, unsigned long listeningInode) {
        const fs::path folder = root / "proc" / std::to_string(pid);
        fs::create_directories(folder / "fd");
        fs::create_directories(folder / "net");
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
    const auto owned = DevToolsEndpoint::checked(profile, 100, root / "proc");
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->port, 9230);
    EXPECT_FALSE(DevToolsEndpoint::checked(profile, 200, root / "proc"));
    EXPECT_FALSE(DevToolsEndpoint::checked(profile, 300, root / "proc"));
    fs::remove(profile / "DevToolsActivePort");
    EXPECT_FALSE(DevToolsEndpoint::checked(profile, 100, root / "proc"));
}

TEST(BrowserProcessesTest, FlatpakIdsAndProfiles) {
    EXPECT_EQ(BrowserProcesses::flatpakIDFromCgroup(
                  "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-com.brave.Browser-1234.scope\n"),
              "com.brave.Browser");
    EXPECT_EQ(BrowserProcesses::flatpakIDFromCgroup("0::/user.slice/user-1000.slice/session-2.scope\n"), "");
    const auto& chromium = browserInfo(Browser::chromium);
    EXPECT_EQ(BrowserProcesses::profileFolder(chromium, {"/usr/lib/chromium/chromium", "--user-data-dir=/tmp/p"}, false),
              fs::path("/tmp/p"));
    // A relative folder is the browser's to resolve, not ours: the default is used.
    EXPECT_EQ(BrowserProcesses::profileFolder(chromium, {"x", "--user-data-dir=rel"}, false).filename(), "chromium");
    EXPECT_EQ(BrowserProcesses::arguments(std::string("a\0--type=renderer\0", 18)),
              (std::vector<std::string>{"a", "--type=renderer"}));
}

}  // namespace
}  // namespace kestrand
