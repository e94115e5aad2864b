/*
 * Drives the panel model through its setters and reads back what the panel would show. Plan and
 * statuses go in either as typed values, through `setPlan` and `setStatuses`, or as maps and words
 * read by name, as in the last test. The time comes in through `setNow`, so a countdown is tested
 * without waiting.
 */
#include "app/ui/tray/logic/MenuBarPanelModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/ui/common/logic/QtValues.h"

namespace kestrand {
namespace {

TEST(MenuBarPanelModelTest, CountsDownAndDropsAnEndedBlock) {
    const QDateTime start = QDateTime::fromString("2026-12-16T13:00:00Z", Qt::ISODate);
    Block block;
    block.id = Uuid::random();
    block.name = "Afternoon focus";
    block.start = qtvalues::date(start);
    block.duration = BlockDuration::timed(1, DurationUnit::minutes);

    MenuBarPanelModel panel;
    panel.setZone("UTC");
    panel.setPlan(true, {block}, {});
    // Created after the zone and the plan are set, so that the count below covers `setNow` alone.
    QSignalSpy changed(&panel, &MenuBarPanelModel::changed);
    panel.setNow(start.addSecs(1));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(panel.items().size(), 1);
    // The one-minute block has 59 seconds left, which is worded rather than shown as 0m.
    EXPECT_EQ(panel.items().at(0).toMap().value("remainingText").toString(), "Less than a minute remaining");
    EXPECT_EQ(panel.headerCount(), "Block active");

    // Exactly at the block's end. Moving the time is enough to drop the item and bring back the
    // empty texts; the plan is not set again.
    panel.setNow(start.addSecs(60));
    EXPECT_TRUE(panel.items().isEmpty());
    EXPECT_EQ(panel.headerCount(), "");
    EXPECT_EQ(panel.emptyTitle(), "Nothing is blocked right now");
    EXPECT_EQ(panel.emptyDetail(), "Start a block in Kestrand.");
}

TEST(MenuBarPanelModelTest, WarningFollowsTheStatuses) {
    MenuBarPanelModel panel;
    using F = MenuBarPanelModel::FilterState;
    using S = MenuBarPanelModel::ServiceState;
    // The same verdict is given twice: it raises no warning while the filter's state is unknown,
    // and does once the filter is on.
    panel.setStatuses(F::unknown, S::connected, FilterHealth::notReachable);
    EXPECT_FALSE(panel.showsWarning());
    panel.setStatuses(F::on, S::connected, FilterHealth::notReachable);
    EXPECT_TRUE(panel.showsWarning());
    EXPECT_EQ(panel.warningText(), "Kestrand can\u2019t reach the filter. Open Kestrand to see more.");
    EXPECT_FALSE(panel.headerIsOk());
    // A good verdict clears the warning again; nothing of the earlier one sticks.
    panel.setStatuses(F::on, S::connected, FilterHealth::enforcing);
    EXPECT_TRUE(panel.headerIsOk());
    EXPECT_FALSE(panel.showsWarning());
}

TEST(MenuBarPanelModelTest, WithoutPlan) {
    MenuBarPanelModel panel;
    panel.setPlan(false, {}, {});
    EXPECT_EQ(panel.emptyTitle(), "Kestrand cannot show your blocks");
    EXPECT_EQ(panel.emptyDetail(), "The background service cannot report its plan.");
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

// The panel reads the app state's values by field name: gadgets from the
// core or maps with the same names.
TEST(MenuBarPanelModelTest, ReadsTheStatesValuesByName) {
    // One id text is used in both the list and the block's `listIds`; this match is what brings
    // the list into the item.
    const QString listID = qtvalues::idText(Uuid::random());
    const QDateTime start = QDateTime::fromString("2026-12-16T13:00:00Z", Qt::ISODate);
    MenuBarPanelModel panel;
    panel.setZone("UTC");
    panel.setHasPlan(true);
    // The empty name becomes "Untitled list", and only a.com is counted, since b.com is disabled:
    // "1 website".
    panel.setListValues({QVariantMap{{"id", listID}, {"name", ""}, {"color", "sky"},
                                     {"sites", QStringList{"a.com", "b.com"}},
                                     {"disabledSites", QStringList{"b.com"}}}});
    // The lock is a word, the start a `QDateTime` and the duration a nested map whose `kind` alone
    // describes a block without end.
    panel.setBlockValues({QVariantMap{{"id", qtvalues::idText(Uuid::random())},
                                      {"name", "Deep work"},
                                      {"listIds", QStringList{listID}},
                                      {"lock", "hard"},
                                      {"start", start},
                                      {"duration", QVariantMap{{"kind", "forever"}}}}});
    panel.setFilterStatus("on");
    panel.setServiceStatus("connected");
    panel.setFilterHealth("behind");
    // The start is 90 seconds past and the item stays, as "forever" has no end to reach.
    panel.setNow(start.addSecs(90));
    ASSERT_EQ(panel.items().size(), 1);
    const auto item = panel.items().at(0).toMap();
    EXPECT_EQ(item.value("title").toString(), "Deep work");
    EXPECT_EQ(item.value("remainingText").toString(), "No end");
    EXPECT_EQ(item.value("lockLine").toString(), "Hard lock \u00b7 No in-app off switch");
    const auto list = item.value("lists").toList().at(0).toMap();
    EXPECT_EQ(list.value("name").toString(), "Untitled list");
    EXPECT_EQ(list.value("detail").toString(), "1 website");
    EXPECT_TRUE(panel.showsWarning());
    EXPECT_EQ(panel.warningText(), "The filter is behind your plan. Open Kestrand to see more.");
    // A word the model does not know reads back as "unknown" and is not passed through.
    panel.setFilterHealth("somethingNew");
    EXPECT_EQ(panel.filterHealth(), "unknown");
}

}  // namespace
}  // namespace kestrand
