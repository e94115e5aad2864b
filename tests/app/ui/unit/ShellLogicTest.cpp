// The shell's pure decisions: where the tray panel opens, the sidebar's
// words, and which appearance the stored choice and the desktop give.
#include <gtest/gtest.h>

#include <QVariant>

#include "app/core/ProtectionLevel.h"
#include "app/ui/kit/AppAppearance.h"
#include "app/ui/shell/SidebarTexts.h"
#include "app/ui/shell/TrayPlacement.h"

namespace kestrand::ui {
namespace {

// Checks free functions and a texts object by comparing their results with fixed expected values,
// with no window or event loop in the tests. Tray placement runs as a parameterised suite: each
// case supplies an icon rectangle and a panel size, and the screen area is shared. The sidebar and
// appearance tests loop over local tables instead, including stored words, levels and schemes that
// are not recognised, to pin down the fallbacks.
struct PlacementCase {
    const char* name;
    QRect icon;
    QSize panel;
    QPoint expected;
};

// A 1920 × 1080 screen with a 30-px panel bar at the top (available from
// y 30) unless a case says otherwise; the margin is 6.
const QRect topBarScreen(0, 30, 1920, 1050);

class TrayPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(TrayPlacementTest, PanelBesideTheIconInsideTheScreen) {
    const auto& c = GetParam();
    EXPECT_EQ(trayPanelPosition(c.icon, c.panel, topBarScreen), c.expected) << c.name;
}

// With the margin of 6, the first case gives x = 1800 + 24 - 300 = 1524 and y = 30 + 6 = 36. At
// the bottom, y = 1052 - 6 - 200 = 846. Near the left edge, 10 + 24 - 300 = -266 is raised to 6.
// Without an icon, x = 1920 - 6 - 300 = 1614. A panel 2000 high would start above the screen, so y
// is held at 36.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayPlacementTest,
    testing::Values(
        PlacementCase{"icon in the top bar: below the bar, right edges aligned", QRect(1800, 4, 24, 24), QSize(300, 200), QPoint(1524, 36)},
        PlacementCase{"icon at the bottom: above it", QRect(1800, 1052, 24, 24), QSize(300, 200), QPoint(1524, 846)},
        PlacementCase{"icon near the left edge: kept inside", QRect(10, 4, 24, 24), QSize(300, 200), QPoint(6, 36)},
        PlacementCase{"no icon rectangle: top right corner", QRect(), QSize(300, 200), QPoint(1614, 36)},
        PlacementCase{"panel taller than the screen: starts at the top", QRect(1800, 1052, 24, 24), QSize(300, 2000), QPoint(1524, 36)}),
    [](const auto& info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in a parameterised test's name,
        // so spaces and colons become underscores. The cast is needed because isalnum is undefined
        // for negative char values.
        for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(SidebarTextsTest, SectionsInOrder) {
    std::size_t count = 0;
    const SidebarItem* items = sidebarItems(count);
    // Stops the test on a wrong count, since the loop below indexes the four-entry arrays with it.
    ASSERT_EQ(count, 4u);
    const char* titles[] = {"Your blocks", "Lists", "Schedules", "Settings"};
    const char* raws[] = {"blocks", "lists", "schedules", "settings"};
    const char* symbols[] = {"shield.lefthalf.filled", "list.bullet", "calendar", "slider.horizontal.3"};
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(items[i].title, titles[i]);
        EXPECT_EQ(items[i].raw, raws[i]);
        EXPECT_EQ(items[i].symbol, symbols[i]);
    }
}

TEST(SidebarTextsTest, FooterForEveryLevelByWordAndByValue) {
    struct Row {
        ProtectionLevel level;
        const char* word;
        const char* text;
        const char* dot;
        const char* color;
    };
    const Row rows[] = {
        {ProtectionLevel::working, "working", "Blocking works", "success", "textStatus"},
        {ProtectionLevel::checking, "checking", "Checking protection…", "textTertiary", "textStatus"},
        {ProtectionLevel::notWorking, "notWorking", "Blocking isn’t working", "accent", "accent"},
        {ProtectionLevel::planLost, "planLost", "Kestrand lost its saved plan", "accent", "accent"},
        {ProtectionLevel::filterBehind, "filterBehind", "The filter is behind your plan", "accent", "accent"},
        {ProtectionLevel::filterUnreachable, "filterUnreachable", "Kestrand can’t reach the filter", "accent", "accent"},
    };
    SidebarTexts texts;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        // The level may arrive as its word or as the enumeration's integer, and both forms must
        // give the same footer.
        for (const QVariant& level : {QVariant(QString::fromLatin1(row.word)), QVariant(static_cast<int>(row.level))}) {
            const auto footer = texts.footer(level);
            EXPECT_EQ(footer.value("text").toString(), QString::fromUtf8(row.text));
            EXPECT_EQ(footer.value("dotColor").toString(), QString::fromLatin1(row.dot));
            EXPECT_EQ(footer.value("textColor").toString(), QString::fromLatin1(row.color));
        }
    }
    // An unknown word and an invalid QVariant both fall back to the checking text, so neither
    // claims that blocking works or fails.
    EXPECT_EQ(texts.footer(QStringLiteral("broken")).value("text").toString(), QStringLiteral("Checking protection…"));
    EXPECT_EQ(texts.footer(QVariant()).value("text").toString(), QStringLiteral("Checking protection…"));
}

TEST(AppAppearanceTest, StoredChoice) {
    EXPECT_EQ(appearanceFromStored("light"), AppAppearance::light);
    EXPECT_EQ(appearanceFromStored("dark"), AppAppearance::dark);
    // Matching is exact: a capital letter or a leading space is enough to make the choice system.
    for (const char* other : {"system", "", "Dark", "sepia", " dark"}) {
        EXPECT_EQ(appearanceFromStored(other), AppAppearance::system) << '"' << other << '"';
    }
    for (auto a : {AppAppearance::system, AppAppearance::light, AppAppearance::dark}) {
        EXPECT_EQ(appearanceFromStored(rawValue(a)), a);
    }
}

TEST(AppAppearanceTest, DrawsDark) {
    struct Row {
        AppAppearance appearance;
        ColorScheme scheme;
        bool dark;
    };
    // A fixed choice overrides the desktop: light stays light with scheme 1, dark stays dark with
    // scheme 2. Under system only scheme 1 draws dark; 0, 2, the unlisted 7 and no answer at all
    // draw light.
    const Row rows[] = {
        {AppAppearance::light, 1u, false},      {AppAppearance::dark, 2u, true},
        {AppAppearance::dark, std::nullopt, true}, {AppAppearance::system, 1u, true},
        {AppAppearance::system, 2u, false},     {AppAppearance::system, 0u, false},
        {AppAppearance::system, std::nullopt, false}, {AppAppearance::system, 7u, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(drawsDark(row.appearance, row.scheme), row.dark)
            << rawValue(row.appearance) << " scheme " << (row.scheme ? static_cast<int>(*row.scheme) : -1);
    }
}

}  // namespace
}  // namespace kestrand::ui
