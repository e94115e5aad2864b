#pragma once
// The app as a person meets it on an X11 desktop, for the live screen
// tests: a private X server (Xvfb, the X server's own key repeat), the
// real kestrand-daemon as root on its installed socket (in a mount
// namespace of the test's own, so the machine's /run is untouched) with
// the service tests' fake filter, and the built `kestrand` on the xcb
// platform. The test drives it from outside with real X input (xdotool,
// XTest) and reads where its controls are from the app's screen probe.
//
// A row is a few lines over LiveAppTest:
//   auto button = app().waitForItem("newListButton");
//   app().focusByTab("newListButton");
//   app().holdKey("Return", 1500ms);
//   EXPECT_EQ(app().items("listRow_*").size(), before + 1);

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DaemonProcessSupport.h"
#include "FakeFilterServer.h"

namespace kestrand::live {

// One shown item as the probe tells it, in screen pixels.
struct ShownItem {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool focused = false;
    std::string text;
    int centerX() const { return x + width / 2; }
    int centerY() const { return y + height / 2; }
};

// How an X server repeats a held key: after `delay`, every `interval`.
struct KeyRepeat {
    std::chrono::milliseconds delay;
    std::chrono::milliseconds interval;
    std::string name;
};
// Xvfb's own (660 ms, then 25 a second) and a fast desktop's (200 ms, then
// 30 a second).
inline const KeyRepeat defaultRepeat{std::chrono::milliseconds(660), std::chrono::milliseconds(40), "DefaultRepeat"};
inline void PrintTo(const KeyRepeat& repeat, std::ostream* out) { *out << repeat.name; }
inline const KeyRepeat fastRepeat{std::chrono::milliseconds(200), std::chrono::milliseconds(33), "FastRepeat"};

// Xvfb on a display it picks, with the given key repeat set explicitly (and
// changed at will), on the processor it shares with the app (and nothing else).
class XServer {
public:
    explicit XServer(const KeyRepeat& repeat = defaultRepeat);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }
    // What one mouse move adds to a chain of xdotool commands.
    std::chrono::milliseconds moveCost() const { return moveCost_; }
    // What one key press and release adds to a chain of xdotool commands.
    std::chrono::milliseconds keyCost() const { return keyCost_; }
    // Sets how the X server repeats a held key from now on (XKB's
    // auto-repeat controls, as a desktop's keyboard settings do).
    void setKeyRepeat(const KeyRepeat& repeat) const;

private:
    std::chrono::milliseconds moveCost_{0};
    std::chrono::milliseconds keyCost_{0};
    pid_t pid_ = -1;
    std::string display_;
    mutable std::string repeat_;  // the name of the repeat in force
};

class LiveApp {
public:
    // Starts the service (its state in `folder`) and the app on `x`, with
    // `listFile` (JSON text, empty for none) as the user's list file.
    LiveApp(const XServer& x, const std::filesystem::path& folder, const std::string& listFile);
    ~LiveApp();
    LiveApp(const LiveApp&) = delete;
    LiveApp& operator=(const LiveApp&) = delete;

    // The shown items whose objectName matches (a * matches any text).
    std::vector<ShownItem> items(const std::string& name);
    // The first such item once one shows (within a few seconds).
    std::optional<ShownItem> waitForItem(const std::string& name);
    // Waits until `count` items match; false when they do not in time.
    bool waitForCount(const std::string& name, std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The property's value (as text) of each shown item of that name.
    std::vector<std::string> values(const std::string& name, const std::string& property);
    // Waits until the named item shows and a press on it would pass every
    // commit gate over it (it has shown long enough); false when it does
    // not in time.
    bool waitUntilReady(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(3));
    // The objectName of the item with the keyboard focus.
    std::string focusName();

    // Real X input (xdotool's arguments, chained: "sleep 0.3" waits inside
    // the one xdotool run, so the X server sees the timing as given).
    void xdo(const std::vector<std::string>& arguments);
    void click(const ShownItem& item);
    void key(const std::string& keys);
    // Holds the key down for `span`: the X server repeats it.
    void holdKey(const std::string& key, std::chrono::milliseconds span);
    // `count` taps of the key, each press `gap` after the one before (as the
    // X server sees them).
    void tapKey(const std::string& key, int count, std::chrono::milliseconds gap);
    // Two clicks `gap` apart, the second one pixel to the right.
    void doubleClick(const ShownItem& item, std::chrono::milliseconds gap);
    // `count` clicks, each press `gap` after the one before, each one pixel
    // to the right of the one before (a hand's small drift).
    void clicks(const ShownItem& item, int count, std::chrono::milliseconds gap);
    // The same at a point of the screen.
    void clicksAt(int x, int y, int count, std::chrono::milliseconds gap);
    // Presses Tab until the named item has the focus; false after `limit` Tabs.
    bool focusByTab(const std::string& name, int limit = 40);
    // Sizes the app's main window (its smallest size holds where asked for less).
    void resizeWindow(int width, int height);
    // Lets the app and the service settle after input.
    void settle(std::chrono::milliseconds span = std::chrono::milliseconds(600));

    // One call to the service as the app makes it (selector, one argument).
    std::string callService(const std::string& selector, const std::string& argument);
    std::string logs() const;

private:
    std::string request(const std::string& line);

    const XServer& x_;
    std::filesystem::path folder_;
    test::DaemonUnderTest::Paths paths_;
    std::unique_ptr<test::FakeFilterServer> filter_;
    std::unique_ptr<test::DaemonUnderTest> daemon_;
    pid_t app_ = -1;
    int cpu_ = 0;  // the one processor the app shares with the X server
    std::string probe_;
};

}  // namespace kestrand::live
