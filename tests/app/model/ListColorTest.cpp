/*
 * Checks list colours, RGB values and light/dark pairs against numbers written out by hand. One
 * table of colour cases drives the order test and the appearance test, and the latter compares
 * both a colour's own pairs and the palette's entries with it. A changed shade or a moved case
 * therefore has to be changed in the table as well. The remaining tests pin parsing, wrap-round,
 * distinctness, hashing and the splitting of a value into bytes.
 */
#include "app/model/ListColor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/model/Palette.h"
#include "app/model/RgbColor.h"

namespace kestrand {
namespace {

// Rows fill this struct by position, so the field order must match them. The numbers are 0xRRGGBB,
// light before dark, and raw is the word the colour is parsed from.
struct ColorCase {
    ListColor color;
    const char* raw;
    std::uint32_t fillLight, fillDark, foregroundLight, foregroundDark;
};

// The order is the order of all cases, which new lists follow.
const ColorCase colorCases[] = {
    {ListColor::teal, "teal", 0xD6E8E3, 0x1F3833, 0x2F6B61, 0x8CCFC2},
    {ListColor::sage, "sage", 0xDEE8D5, 0x283423, 0x4C6B3C, 0xA5C793},
    {ListColor::sky, "sky", 0xD8E5F5, 0x1F2E42, 0x33598C, 0x95B8E6},
    {ListColor::indigo, "indigo", 0xDCDEF6, 0x262A4A, 0x3F4A96, 0xA9B0EE},
    {ListColor::violet, "violet", 0xE6DCF2, 0x30264A, 0x5B4594, 0xBDA8EA},
    {ListColor::plum, "plum", 0xF0DCEC, 0x3E2238, 0x8A3F7A, 0xE0A3D2},
    {ListColor::rose, "rose", 0xF7DED8, 0x45241F, 0xA3443A, 0xF0A397},
    {ListColor::coral, "coral", 0xFBE0D0, 0x472818, 0xA65A2A, 0xF2AE85},
    {ListColor::amber, "amber", 0xF3E6C6, 0x3D321A, 0x8A6A1E, 0xE3C47A},
    {ListColor::stone, "stone", 0xE4E1DB, 0x34312C, 0x5E5A52, 0xC9C3B9},
};

TEST(ListColorTest, AllCasesInOrderWithRawWords) {
    const auto& all = ListColor::allCases();
    // Stops the test on a size mismatch, since the loop uses one index for both lists and could
    // otherwise read past the table.
    ASSERT_EQ(all.size(), std::size(colorCases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(colorCases[i].raw);
        EXPECT_EQ(all[i], colorCases[i].color);
        EXPECT_EQ(all[i].position(), i);
        EXPECT_EQ(all[i].rawValue(), colorCases[i].raw);
        EXPECT_EQ(ListColor::fromRawValue(colorCases[i].raw), colorCases[i].color);
    }
}

TEST(ListColorTest, ReadsOnlyTheExactWords) {
    // Parsing neither folds case, trims spaces nor accepts a known word with extra letters. A miss
    // gives nullopt, and the choice of a fallback colour is left to the caller.
    for (const char* raw : {"", "Teal", "TEAL", " teal", "teal ", "grey", "gray", "tealx"}) {
        EXPECT_EQ(ListColor::fromRawValue(raw), std::nullopt) << '"' << raw << '"';
    }
}

TEST(ListColorTest, AtPositionWrapsRound) {
    EXPECT_EQ(ListColor::atPosition(0), ListColor::teal);
    EXPECT_EQ(ListColor::atPosition(3), ListColor::indigo);
    EXPECT_EQ(ListColor::atPosition(9), ListColor::stone);
    // There are ten colours, so a position counts modulo 10: 10 leaves 0, which is teal, and 21
    // leaves 1, which is sage.
    EXPECT_EQ(ListColor::atPosition(10), ListColor::teal);
    EXPECT_EQ(ListColor::atPosition(21), ListColor::sage);
}

TEST(ListColorTest, FillAndForegroundResolveByAppearance) {
    for (const auto& c : colorCases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(c.color.fill().resolve(false), RgbColor(c.fillLight));
        EXPECT_EQ(c.color.fill().resolve(true), RgbColor(c.fillDark));
        EXPECT_EQ(c.color.foreground().resolve(false), RgbColor(c.foregroundLight));
        EXPECT_EQ(c.color.foreground().resolve(true), RgbColor(c.foregroundDark));
        // The palette's own entries for list colours are the same values.
        EXPECT_EQ(Palette::listFill(c.color).resolve(false), RgbColor(c.fillLight));
        EXPECT_EQ(Palette::listFill(c.color).resolve(true), RgbColor(c.fillDark));
        EXPECT_EQ(Palette::listForeground(c.color).resolve(false), RgbColor(c.foregroundLight));
        EXPECT_EQ(Palette::listForeground(c.color).resolve(true), RgbColor(c.foregroundDark));
    }
}

TEST(ListColorTest, TheFortyValuesAreDistinct) {
    std::set<std::uint32_t> values;
    for (const auto& c : ListColor::allCases()) {
        // 10 colours times 2 parts times 2 appearances make 40 values. The set drops repeats, so a
        // single shared value would bring the size down to 39.
        for (bool dark : {false, true}) {
            values.insert(c.fill().resolve(dark).value());
            values.insert(c.foreground().resolve(dark).value());
        }
    }
    EXPECT_EQ(values.size(), 40u);
}

TEST(ListColorTest, HashFollowsTheRawValue) {
    std::hash<ListColor> h;
    EXPECT_EQ(h(ListColor::rose), h(*ListColor::fromRawValue("rose")));
    // A constant hash would pass the line above, so two different colours are compared too.
    EXPECT_NE(h(ListColor::rose), h(ListColor::coral));
}

TEST(RgbColorTest, ComponentsAndText) {
    struct Case {
        std::uint32_t value;
        std::uint8_t r, g, b;
        const char* hex;
        double red, green, blue;  // each byte over 255, worked out apart
    };
    const Case cases[] = {
        {0xB9451A, 0xB9, 0x45, 0x1A, "#B9451A", 0.7254901960784313, 0.27058823529411763, 0.10196078431372549},
        {0x000000, 0, 0, 0, "#000000", 0.0, 0.0, 0.0},
        {0xFFFFFF, 255, 255, 255, "#FFFFFF", 1.0, 1.0, 1.0},
        {0x0A0B0C, 10, 11, 12, "#0A0B0C", 0.0392156862745098, 0.043137254901960784, 0.047058823529411764},
        // No alpha: the high bits are dropped.
        {0xFF123456, 0x12, 0x34, 0x56, "#123456", 0.07058823529411765, 0.20392156862745098, 0.33725490196078434},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const RgbColor color(c.value);
        EXPECT_EQ(color.redByte(), c.r);
        EXPECT_EQ(color.greenByte(), c.g);
        EXPECT_EQ(color.blueByte(), c.b);
        // The first row's red is 0xB9 = 185, and 185 / 255 = 0.72549. The comparison allows a few
        // units in the last place.
        EXPECT_DOUBLE_EQ(color.red(), c.red);
        EXPECT_DOUBLE_EQ(color.green(), c.green);
        EXPECT_DOUBLE_EQ(color.blue(), c.blue);
        // Text keeps leading zeros and capital letters, as 0x0A0B0C giving "#0A0B0C" shows.
        EXPECT_EQ(color.hexText(), c.hex);
    }
    EXPECT_EQ(RgbColor::alpha(), 1.0);
}

TEST(DynamicColorTest, PicksTheValueOfTheAppearance) {
    // The light value is the first argument and answers resolve(false). The two differ, so a swap
    // would show.
    const auto color = Palette::dynamicColor(0x2B2520, 0x000000);
    EXPECT_EQ(color.resolve(false).value(), 0x2B2520u);
    EXPECT_EQ(color.resolve(true).value(), 0x000000u);
    EXPECT_EQ(color.light(), RgbColor(0x2B2520));
    EXPECT_EQ(color.dark(), RgbColor(0x000000));
}

}  // namespace
}  // namespace kestrand
