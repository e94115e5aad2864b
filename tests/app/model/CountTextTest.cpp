/*
 * Checks that a number and its noun agree in English. The three helpers for websites, apps and
 * lists run over one shared table of counts, then countText is called with format keys directly,
 * first with keys that have a singular form and then with keys that have none.
 */
#include "app/model/CountText.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

TEST(CountTextTest, SingularForOneAndPluralOtherwise) {
    struct Case {
        std::int64_t count;
        const char* websites;
        const char* apps;
        const char* lists;
    };
    // 11 and 21 catch a rule that looks at the last digit, 0 catches one that treats zero as
    // singular, and 1000000 shows that no thousands separator is added.
    const Case cases[] = {
        {0, "0 websites", "0 apps", "0 lists"},
        {1, "1 website", "1 app", "1 list"},
        {2, "2 websites", "2 apps", "2 lists"},
        {11, "11 websites", "11 apps", "11 lists"},
        {21, "21 websites", "21 apps", "21 lists"},  // English: one is only 1
        {1000000, "1000000 websites", "1000000 apps", "1000000 lists"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(websitesText(c.count), c.websites);
        EXPECT_EQ(appsText(c.count), c.apps);
        EXPECT_EQ(listsText(c.count), c.lists);
    }
}

TEST(CountTextTest, ScreenKeysFollowThePluralRules) {
    struct Case {
        const char* key;
        std::int64_t count;
        const char* text;
    };
    const Case cases[] = {
        {"%lld blocks running", 1, "1 block running"},
        {"%lld blocks running", 2, "2 blocks running"},
        {"%lld blocks active", 1, "1 block active"},
        {"%lld blocks active", 0, "0 blocks active"},
        {"%lld days left", 1, "1 day left"},
        {"%lld days left", 3, "3 days left"},
        {"%lld days remaining", 1, "1 day remaining"},
        {"%lld days remaining", 2, "2 days remaining"},
    };
    for (const auto& c : cases) EXPECT_EQ(countText(c.key, c.count), c.text) << c.key << " " << c.count;
}

TEST(CountTextTest, KeyWithoutEntryIsUsedWithTheNumber) {
    // Without an entry the number still replaces %lld but the noun stays as written, hence "1
    // blocks".
    EXPECT_EQ(countText("%lld blocks", 1), "1 blocks");
    EXPECT_EQ(countText("%lld blocks", 3), "3 blocks");
    EXPECT_EQ(countText("nothing to count", 3), "nothing to count");
}

}  // namespace
}  // namespace kestrand
