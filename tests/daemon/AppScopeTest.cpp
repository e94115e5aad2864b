/*
 * Checks how an app's desktop ID is read from the systemd unit in a cgroup path. A table pairs
 * each path with the ID expected, or with nullopt where no app can be named, and one parameterized
 * test runs through it. Separate tests cover nested units and the hex escapes that stand for
 * characters such as the dash.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "daemon/AppScope.h"

using namespace kestrand;

namespace {

struct ScopeCase {
    const char* cgroup;
    std::optional<std::string> id;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.cgroup; }

class AppScopeDesktopID : public testing::TestWithParam<ScopeCase> {};

TEST_P(AppScopeDesktopID, ReadsTheAppUnit) { EXPECT_EQ(AppScope::desktopID(GetParam().cgroup), GetParam().id) << GetParam().cgroup; }

constexpr const char* userApps = "/user.slice/user-1000.slice/user@1000.service/app.slice/";

// Dashes separate the parts of a unit name: app-gnome-firefox-4242.scope gives gnome, firefox and
// 4242, and the ID is the part before the last. The launcher may be absent, as with
// org.kde.konsole. A dash inside an ID is written \x2d, so firefox\x2desr gives firefox-esr, while
// too-many-parts-4242 has a part too many and gives nothing. A service ends its ID at the @
// instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppScopeDesktopID,
    testing::Values(
        ScopeCase{"/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox-4242.scope", "firefox"},
        ScopeCase{"/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.mozilla.firefox-12345.scope",
                  "org.mozilla.firefox"},
        ScopeCase{"/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.konsole-a1b2c3d4.scope",
                  "org.kde.konsole"},
        ScopeCase{R"(/app.slice/app-gnome-firefox\x2desr-4242.scope)", "firefox-esr"},
        ScopeCase{R"(/app.slice/app-gnome-org.gnome.Evolution\x2dalarm\x2dnotify@autostart.service)",
                  "org.gnome.Evolution-alarm-notify"},
        ScopeCase{"/app.slice/app-org.kde.kalendarac@autostart.service", "org.kde.kalendarac"},
        ScopeCase{"/app.slice/app-gnome-firefox-4242.scope/tab", "firefox"},
        ScopeCase{"/user.slice/user-1000.slice/session-2.scope", std::nullopt},
        ScopeCase{"/user.slice/user-1000.slice/user@1000.service/app.slice", std::nullopt},
        ScopeCase{"/app.slice/app-4242.scope", std::nullopt},
        ScopeCase{"/app.slice/app-too-many-parts-4242.scope", std::nullopt},
        ScopeCase{"/app.slice/app-gnome-firefox-4242.slice", std::nullopt},
        ScopeCase{R"(/app.slice/app-gnome-bad\x2-1.scope)", std::nullopt},
        ScopeCase{R"(/app.slice/app-gnome-bad\x-1.scope)", std::nullopt},
        ScopeCase{"/app.slice/app--1.scope", std::nullopt},
        ScopeCase{"", std::nullopt}));

TEST(AppScope, TheInnermostAppUnitWins) {
    // Both units lie on one path; the deeper one names the app.
    EXPECT_EQ(AppScope::desktopID(std::string(userApps) + "app-outer-1.scope/app-inner-2.scope"), "inner");
}

TEST(AppScope, UndoesHexEscapes) {
    // The hex digits may be in either case: 2d is a dash, 2E a dot.
    EXPECT_EQ(AppScope::unescaped(R"(a\x2db\x2Ec)"), "a-b.c");
    EXPECT_EQ(AppScope::unescaped("plain"), "plain");
    // A broken escape voids the whole text instead of being kept as written: one digit is too few,
    // y is not x, and g is no hex digit.
    EXPECT_EQ(AppScope::unescaped(R"(\x4)"), std::nullopt);
    EXPECT_EQ(AppScope::unescaped(R"(\y41)"), std::nullopt);
    EXPECT_EQ(AppScope::unescaped(R"(\xg1)"), std::nullopt);
}

}  // namespace
