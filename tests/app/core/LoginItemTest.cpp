/*
 * Tests the switch that makes the app start at login through a desktop entry in an autostart
 * folder. Each fixture test gets its own path under the temporary folder, and LoginItem writes,
 * reads, watches and deletes the entry there. What it writes is checked by a separate reader in
 * this test, so that a mistake in the quoting cannot cancel itself out. Failures are followed
 * through the failure text, its change signal and the log.
 */
#include "app/core/LoginItem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaProperty>
#include <QSignalSpy>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "platform/Uuid.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which then fails the comparisons in the
// tests.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The arguments of the entry's Exec key as a desktop would run them,
// following the desktop-entry rules on their own: string escapes first,
// then the command line's quoting, then %% as a literal %.
std::vector<std::string> execArguments(const std::string& fileText) {
    std::istringstream lines(fileText);
    std::string line;
    std::string raw;
    while (std::getline(lines, line)) {
        // A later Exec line replaces an earlier one; with none at all the result is an empty list.
        if (line.rfind("Exec=", 0) == 0) raw = line.substr(5);
    }
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // This pass undoes the string escapes. A literal backslash inside quotes is four in the
        // file: this pass leaves two and the quoting pass one. An unknown escape yields the
        // character itself, and a lone backslash at the end is kept.
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            value.push_back(next == 's' ? ' ' : next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next);
        } else {
            value.push_back(raw[i]);
        }
    }
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    // Tells an empty quoted argument, which counts, from a mere gap between spaces, which does
    // not.
    bool any = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char ch = value[i];
        // Inside quotes a space belongs to the argument, and a backslash makes the next character
        // literal, so an escaped quote does not end the argument.
        if (quoted) {
            if (ch == '\\' && i + 1 < value.size()) {
                current.push_back(value[++i]);
            } else if (ch == '"') {
                quoted = false;
            } else {
                current.push_back(ch);
            }
        } else if (ch == '"') {
            quoted = true;
            any = true;
        } else if (ch == ' ') {
            if (any) arguments.push_back(current);
            current.clear();
            any = false;
        } else {
            current.push_back(ch);
            any = true;
        }
    }
    if (any) arguments.push_back(current);
    for (auto& argument : arguments) {
        std::string plain;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            // Skips the first of two percent signs and keeps the second: "100%%" becomes "100%". A
            // single percent sign stays, so an unescaped "%f" in the file looks the same as an
            // escaped one here.
            if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
            plain.push_back(argument[i]);
        }
        argument = plain;
    }
    return arguments;
}

class LoginItemTest : public testing::Test {
protected:
    // Nothing is created on disk yet. Switching the item on has to make the missing folders
    // itself.
    void SetUp() override {
        folder = fs::temp_directory_path() / ("login-item-" + Uuid::random().text());
        entry = folder / "config" / "autostart" / "studio.velno.Kestrand.desktop";
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    fs::path entry;
};

TEST_F(LoginItemTest, RoundTripOfAnAwkwardPath) {
    // The second path holds the characters that quoting must protect: spaces, quotes, a dollar
    // sign, backticks, a backslash and a tab. The third would turn into field codes if its percent
    // signs were not doubled.
    const std::vector<std::string> paths{
        "/opt/kestrand/bin/kestrand",
        "/home/ann/My Apps/100% \"real\" $HOME `x` back\\slash\ttab/kestrand",
        "/tmp/%f %U/kestrand",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        LoginItem item(AutostartFile(entry), path);
        EXPECT_FALSE(item.isOn());
        item.setOn(true);
        EXPECT_TRUE(item.isOn());
        EXPECT_EQ(item.status(), LoginItem::Status::enabled);
        EXPECT_FALSE(item.failure());
        const std::string text = readFile(entry);
        EXPECT_EQ(execArguments(text), (std::vector<std::string>{path, "--background"}));
        EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
        // The entry must have mode 0644 exactly: writable by its owner, readable by others, not
        // executable.
        EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        item.setOn(false);
        EXPECT_FALSE(item.isOn());
        // Switching off deletes the entry, which also lets the next path begin from off.
        EXPECT_FALSE(fs::exists(entry));
    }
}

TEST_F(LoginItemTest, HiddenEntryCountsAsOff) {
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=kestrand\nHidden=true\n";
    EXPECT_FALSE(LoginItem(AutostartFile(entry), "/opt/kestrand/bin/kestrand").isOn());
    // Opening truncates the earlier entry. Hidden counts in the [Desktop Entry] group alone, so
    // the true under [Other] is ignored, and spaces around the equals sign are allowed.
    std::ofstream(entry) << "[Other]\nHidden=true\n[Desktop Entry]\nType=Application\nHidden = false\n";
    EXPECT_TRUE(LoginItem(AutostartFile(entry), "/opt/kestrand/bin/kestrand").isOn());
}

TEST_F(LoginItemTest, FailedChangeIsKeptUntilASuccessfulOne) {
    test::LogCapture log;
    // A line break in the path is refused before anything is written, so no entry is left behind.
    LoginItem item(AutostartFile(entry), "/opt/kestrand/bin/kes\ntrand");
    QSignalSpy failures(&item, &LoginItem::failureChanged);
    item.setOn(true);
    const std::string refusal = "The app's path holds a line break, so it cannot start at login.";
    EXPECT_EQ(item.failure(), refusal);
    EXPECT_FALSE(item.isOn());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(log.at(LogLevel::error, "login-item"),
              (std::vector<std::string>{"The app cannot change the login item: " + refusal}));
    item.setOn(false);  // nothing to remove: a success
    EXPECT_FALSE(item.failure());
    // One signal for the failure appearing and one for it going away.
    EXPECT_EQ(failures.count(), 2);

    // A folder that cannot be made.
    fs::create_directories(folder / "config");
    // A plain file now sits where the entry's parent folder has to be, so creating that folder
    // fails.
    std::ofstream(folder / "config" / "autostart") << "a file";
    LoginItem blocked(AutostartFile(entry), "/opt/kestrand/bin/kestrand");
    blocked.setOn(true);
    ASSERT_TRUE(blocked.failure());
    EXPECT_NE(blocked.failure()->find("autostart"), std::string::npos);
    EXPECT_FALSE(blocked.isOn());
}

TEST_F(LoginItemTest, FollowsChangesMadeElsewhere) {
    LoginItem item(AutostartFile(entry), "/opt/kestrand/bin/kestrand");
    item.setOn(true);
    item.start();
    // The appended key counts because the written entry ends inside its [Desktop Entry] group.
    std::ofstream(entry, std::ios::app) << "Hidden=true\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The change is noticed through Qt's event loop, so events must be handled while waiting. The
    // deadline turns a missed change into a failed check instead of a hang.
    while (item.isOn() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(item.isOn());
    // Deleting and recreating the file checks that watching goes on after the watched file itself
    // is gone.
    fs::remove(entry);
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\n";
    const auto second = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!item.isOn() && std::chrono::steady_clock::now() < second) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(item.isOn());
}

// The settings screen binds to isStarted: start() changes it, so the
// property announces the change instead of claiming to be constant.
TEST_F(LoginItemTest, StartAnnouncesIsStartedOnce) {
    LoginItem item(AutostartFile(entry), "/opt/kestrand/bin/kestrand");
    const QMetaObject* meta = item.metaObject();
    // An unknown name gives index -1 and an invalid property, which the next assertion catches.
    const QMetaProperty property = meta->property(meta->indexOfProperty("isStarted"));
    ASSERT_TRUE(property.isValid());
    EXPECT_FALSE(property.isConstant());
    ASSERT_TRUE(property.hasNotifySignal());
    QSignalSpy announced(&item, property.notifySignal());
    EXPECT_FALSE(property.read(&item).toBool());
    item.start();
    // The second start changes nothing, so the signal count stays at one.
    item.start();
    EXPECT_TRUE(property.read(&item).toBool());
    EXPECT_EQ(announced.count(), 1);
}

}  // namespace
}  // namespace kestrand
