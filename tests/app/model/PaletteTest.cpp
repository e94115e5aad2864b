/*
 * Checks a sample of the shared colours against values written out by hand, and then the table
 * that lists the shared colours by name. The same sample serves both tests, so a colour found by
 * name must equal the constant it is named after.
 */
#include "app/model/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace kestrand {
namespace {

// The name is the key for the table lookup, so it has to match the table's spelling exactly.
struct SharedCase {
    const char* name;
    DynamicColor color;
    std::uint32_t light, dark;
};

// A sample across the table: first, last, the two that share values, and
// colours whose light and dark values differ in every byte.
const SharedCase sharedCases[] = {
    {"pageBackground", Palette::pageBackground, 0xFCFBF9, 0x1C1A17},
    {"accent", Palette::accent, 0xB9451A, 0xE0693A},
    {"accentBright", Palette::accentBright, 0xB9451A, 0xE57A4C},
    {"focusBorder", Palette::focusBorder, 0x8A827A, 0x9E968C},
    {"textSecondary", Palette::textSecondary, 0x8A827A, 0x9E968C},
    {"backdrop", Palette::backdrop, 0x2B2520, 0x000000},
    {"hardBadgeText", Palette::hardBadgeText, 0xFFFFFF, 0x1C1A17},
    {"surface", Palette::surface, 0xFFFFFF, 0x252220},
    {"destructive", Palette::destructive, 0xC4342D, 0xE5574F},
};

TEST(PaletteTest, SharedColoursResolveByAppearance) {
    for (const auto& c : sharedCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.resolve(false), RgbColor(c.light));
        EXPECT_EQ(c.color.resolve(true), RgbColor(c.dark));
    }
}

TEST(PaletteTest, TableNamesEachConstantOnceInDeclarationOrder) {
    const auto& all = Palette::shared();
    ASSERT_EQ(all.size(), 40u);
    EXPECT_EQ(all.front().name, "pageBackground");
    // A fixed place in the middle catches entries that changed places while the first and the last
    // stayed put.
    EXPECT_EQ(all[19].name, "accent");
    EXPECT_EQ(all.back().name, "destructive");
    std::set<std::string_view> names;
    for (const auto& entry : all) names.insert(entry.name);
    // The set drops repeats, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(names.size(), all.size());
    for (const auto& c : sharedCases) {
        SCOPED_TRACE(c.name);
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.name == c.name; });
        // Stops before the iterator is dereferenced if the name is missing.
        ASSERT_NE(it, all.end());
        EXPECT_EQ(it->color, c.color);
    }
}

}  // namespace
}  // namespace kestrand
