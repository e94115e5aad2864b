/*
 * Supplies the light and dark colours of the lists and a table of the shared colours by name.
 * ListColor's fill and foreground come here, where the colour's position selects a row and the
 * caller gets a new DynamicColor built from it.
 */
#include "app/model/Palette.h"

#include <array>

namespace kestrand {

namespace {

// Four 0xRRGGBB values for one list colour. The table fills them by position, so a changed field
// order would swap colours without a compile error.
struct ListColorValues {
    std::uint32_t fillLight;
    std::uint32_t fillDark;
    std::uint32_t foregroundLight;
    std::uint32_t foregroundDark;
};

// In the order of ListColor's cases.
constexpr std::array<ListColorValues, ListColor::caseCount> listColorValues{{
    {0xD6E8E3, 0x1F3833, 0x2F6B61, 0x8CCFC2},  // teal
    {0xDEE8D5, 0x283423, 0x4C6B3C, 0xA5C793},  // sage
    {0xD8E5F5, 0x1F2E42, 0x33598C, 0x95B8E6},  // sky
    {0xDCDEF6, 0x262A4A, 0x3F4A96, 0xA9B0EE},  // indigo
    {0xE6DCF2, 0x30264A, 0x5B4594, 0xBDA8EA},  // violet
    {0xF0DCEC, 0x3E2238, 0x8A3F7A, 0xE0A3D2},  // plum
    {0xF7DED8, 0x45241F, 0xA3443A, 0xF0A397},  // rose
    {0xFBE0D0, 0x472818, 0xA65A2A, 0xF2AE85},  // coral
    {0xF3E6C6, 0x3D321A, 0x8A6A1E, 0xE3C47A},  // amber
    {0xE4E1DB, 0x34312C, 0x5E5A52, 0xC9C3B9},  // stone
}};

// The reference stays valid because the table lasts as long as the program. Sky has position 2, so
// its row gives 0xD8E5F5 as the light fill and 0x95B8E6 as the dark foreground. The remainder
// keeps the index inside the table.
const ListColorValues& valuesOf(ListColor color) {
    return listColorValues[color.position() % listColorValues.size()];
}

}  // namespace

DynamicColor Palette::listFill(ListColor color) {
    const auto& v = valuesOf(color);
    return dynamicColor(v.fillLight, v.fillDark);
}

DynamicColor Palette::listForeground(ListColor color) {
    const auto& v = valuesOf(color);
    return dynamicColor(v.foregroundLight, v.foregroundDark);
}

const std::array<Palette::NamedColor, Palette::sharedCount>& Palette::shared() {
    // Static, so the returned reference outlives the call. Each name is written out by hand beside
    // its constant: a colour that is added or renamed in the header needs its row changed here,
    // and a row beyond sharedCount does not compile.
    static constexpr std::array<NamedColor, sharedCount> colors{{
        {"pageBackground", pageBackground},
        {"sidebarBackground", sidebarBackground},
        {"sidebarBorder", sidebarBorder},
        {"divider", divider},
        {"textLabel", textLabel},
        {"controlText", controlText},
        {"icon", icon},
        {"accentTint", accentTint},
        {"accentText", accentText},
        {"accentBright", accentBright},
        {"textStatus", textStatus},
        {"success", success},
        {"panelBorder", panelBorder},
        {"textTertiary", textTertiary},
        {"selectedFill", selectedFill},
        {"hoverFill", hoverFill},
        {"subtleDivider", subtleDivider},
        {"textPrimary", textPrimary},
        {"textSecondary", textSecondary},
        {"accent", accent},
        {"controlFill", controlFill},
        {"controlBorder", controlBorder},
        {"focusBorder", focusBorder},
        {"controlBorderHover", controlBorderHover},
        {"mutedFill", mutedFill},
        {"surface", surface},
        {"cardBorder", cardBorder},
        {"neutralFill", neutralFill},
        {"hardBadgeFill", hardBadgeFill},
        {"hardBadgeText", hardBadgeText},
        {"softBadgeFill", softBadgeFill},
        {"track", track},
        {"accentHover", accentHover},
        {"accentWash", accentWash},
        {"backdrop", backdrop},
        {"alertFill", alertFill},
        {"alertBorder", alertBorder},
        {"okFill", okFill},
        {"okText", okText},
        {"destructive", destructive},
    }};
    return colors;
}

}  // namespace kestrand
