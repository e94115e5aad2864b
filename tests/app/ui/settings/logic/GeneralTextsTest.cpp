/*
 * Checks the sentences of the general and update settings: version, time of the last update check,
 * and the details under the login and notification switches. The functions get all their input as
 * arguments, including the current time and the locale, so the results do not depend on the
 * machine's clock.
 */
#include "app/ui/settings/logic/GeneralTexts.h"

#include <gtest/gtest.h>

namespace kestrand::ui {
namespace {

TEST(GeneralTextsTest, VersionText) {
    struct Case {
        std::optional<std::string> info;
        std::string text;
    };
    // Each part falls back to "?" on its own. A build number given as a JSON number counts as
    // missing, since just strings are accepted.
    const std::vector<Case> cases{
        {R"({"CFBundleShortVersionString": "0.1", "CFBundleVersion": "8"})", "0.1 (8)"},
        {R"({"CFBundleShortVersionString": "0.1"})", "0.1 (?)"},
        {R"({"CFBundleShortVersionString": "0.1", "CFBundleVersion": 8})", "0.1 (?)"},
        {R"({"CFBundleVersion": "8"})", "? (8)"},
        {R"(["0.1", "8"])", "? (?)"},
        {"not json", "? (?)"},
        {std::nullopt, "? (?)"},
    };
    for (const auto& c : cases) EXPECT_EQ(GeneralTexts::versionText(c.info), c.text) << c.info.value_or("(none)");
}

TEST(GeneralTextsTest, LastCheckText) {
    const Date now{800'000'000};
    struct Case {
        std::optional<double> ago;
        std::string text;
    };
    const std::vector<Case> cases{
        {std::nullopt, "Not checked yet"},
        {0, "Last checked now"},
        {300, "Last checked 5 minutes ago"},
        {3 * 3600 + 120, "Last checked 3 hours ago"},
        {86400 + 3600, "Last checked yesterday"},
        {3 * 86400, "Last checked 3 days ago"},
        {14 * 86400, "Last checked 2 weeks ago"},
    };
    // An empty ago stays an empty date, which is the "Not checked yet" case.
    for (const auto& c : cases) {
        std::optional<Date> last;
        if (c.ago) last = now.adding(-*c.ago);
        EXPECT_EQ(GeneralTexts::lastCheckText(last, now, "en_US"), c.text);
    }
    // The locale changes just the relative time; the words before it stay English.
    EXPECT_EQ(GeneralTexts::lastCheckText(now.adding(-86400), now, "de-DE"), "Last checked gestern");
}

TEST(GeneralTextsTest, Details) {
    EXPECT_EQ(GeneralTexts::loginDetail(std::nullopt), std::nullopt);
    EXPECT_EQ(GeneralTexts::loginDetail("The autostart folder is read-only."),
              "Kestrand did not change the login item. The autostart folder is read-only.");
    // The hint needs both conditions: notifications switched on, but not allowed by the desktop.
    EXPECT_EQ(GeneralTexts::notificationDetail(true, false), "Your desktop does not show the notifications of Kestrand.");
    EXPECT_EQ(GeneralTexts::notificationDetail(false, false), std::nullopt);
    EXPECT_EQ(GeneralTexts::notificationDetail(true, true), std::nullopt);
}

}  // namespace
}  // namespace kestrand::ui
