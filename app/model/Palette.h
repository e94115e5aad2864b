#pragma once
// Every colour the app draws: the 40 shared colours of the windows and the
// tray panel, and the values of the ten list colours. Each has a light and a
// dark value; views resolve them for the appearance they draw in, and apply
// translucency where they draw (no colour here carries alpha).

#include <array>
#include <cstdint>
#include <string_view>

#include "app/model/DynamicColor.h"
#include "app/model/ListColor.h"

namespace kestrand {

class Palette {
public:
    // A colour from two 0xRRGGBB values.
    static constexpr DynamicColor dynamicColor(std::uint32_t light, std::uint32_t dark) {
        return DynamicColor(RgbColor(light), RgbColor(dark));
    }

    static DynamicColor listFill(ListColor color);
    static DynamicColor listForeground(ListColor color);

    // The shared colours, in declaration order. focusBorder and
    // textSecondary share their values but stay two names: a view picks
    // the one that names its role.
    static constexpr DynamicColor pageBackground{RgbColor(0xFCFBF9), RgbColor(0x1C1A17)};
    static constexpr DynamicColor sidebarBackground{RgbColor(0xF1ECE5), RgbColor(0x24211D)};
    static constexpr DynamicColor sidebarBorder{RgbColor(0xD9D2C8), RgbColor(0x3A352F)};
    static constexpr DynamicColor divider{RgbColor(0xEAE6DF), RgbColor(0x2F2B26)};
    static constexpr DynamicColor textLabel{RgbColor(0x514B43), RgbColor(0xD9D2C8)};
    static constexpr DynamicColor controlText{RgbColor(0x605A53), RgbColor(0xC4BCB2)};
    static constexpr DynamicColor icon{RgbColor(0x867363), RgbColor(0xA8968A)};
    static constexpr DynamicColor accentTint{RgbColor(0xE5D6C8), RgbColor(0x3F2F25)};
    static constexpr DynamicColor accentText{RgbColor(0x8C3619), RgbColor(0xF0A27E)};
    static constexpr DynamicColor accentBright{RgbColor(0xB9451A), RgbColor(0xE57A4C)};
    static constexpr DynamicColor textStatus{RgbColor(0x777168), RgbColor(0x9E968C)};
    static constexpr DynamicColor success{RgbColor(0x7C9973), RgbColor(0x8FB085)};
    static constexpr DynamicColor panelBorder{RgbColor(0xE4DFD7), RgbColor(0x34302A)};
    static constexpr DynamicColor textTertiary{RgbColor(0x9A9289), RgbColor(0x8A8279)};
    static constexpr DynamicColor selectedFill{RgbColor(0xF4EEE6), RgbColor(0x2E2924)};
    static constexpr DynamicColor hoverFill{RgbColor(0xFAF7F2), RgbColor(0x27231F)};
    static constexpr DynamicColor subtleDivider{RgbColor(0xF0ECE5), RgbColor(0x2E2A25)};
    static constexpr DynamicColor textPrimary{RgbColor(0x33302C), RgbColor(0xEDE7DE)};
    static constexpr DynamicColor textSecondary{RgbColor(0x8A827A), RgbColor(0x9E968C)};
    static constexpr DynamicColor accent{RgbColor(0xB9451A), RgbColor(0xE0693A)};
    static constexpr DynamicColor controlFill{RgbColor(0xFFFFFF), RgbColor(0x2A2622)};
    static constexpr DynamicColor controlBorder{RgbColor(0xE2DCD3), RgbColor(0x3D3832)};
    static constexpr DynamicColor focusBorder{RgbColor(0x8A827A), RgbColor(0x9E968C)};
    static constexpr DynamicColor controlBorderHover{RgbColor(0xCFC6B8), RgbColor(0x5C554D)};
    static constexpr DynamicColor mutedFill{RgbColor(0xF1EBE2), RgbColor(0x302B26)};
    static constexpr DynamicColor surface{RgbColor(0xFFFFFF), RgbColor(0x252220)};
    static constexpr DynamicColor cardBorder{RgbColor(0xEDE7DE), RgbColor(0x34302A)};
    static constexpr DynamicColor neutralFill{RgbColor(0xF7F3EC), RgbColor(0x2D2925)};
    static constexpr DynamicColor hardBadgeFill{RgbColor(0x123F38), RgbColor(0x6BB5A5)};
    static constexpr DynamicColor hardBadgeText{RgbColor(0xFFFFFF), RgbColor(0x1C1A17)};
    static constexpr DynamicColor softBadgeFill{RgbColor(0xF7E3D4), RgbColor(0x4A2A1C)};
    static constexpr DynamicColor track{RgbColor(0xEBE5DC), RgbColor(0x36312B)};
    static constexpr DynamicColor accentHover{RgbColor(0xA23B14), RgbColor(0xEC7C4F)};
    static constexpr DynamicColor accentWash{RgbColor(0xFBF0E7), RgbColor(0x3A2419)};
    static constexpr DynamicColor backdrop{RgbColor(0x2B2520), RgbColor(0x000000)};
    static constexpr DynamicColor alertFill{RgbColor(0xFBECE8), RgbColor(0x3B201B)};
    static constexpr DynamicColor alertBorder{RgbColor(0xF0CFC4), RgbColor(0x5C2E25)};
    static constexpr DynamicColor okFill{RgbColor(0xE8F0E4), RgbColor(0x22301F)};
    static constexpr DynamicColor okText{RgbColor(0x4F7A45), RgbColor(0x93BD86)};
    static constexpr DynamicColor destructive{RgbColor(0xC4342D), RgbColor(0xE5574F)};

    struct NamedColor {
        std::string_view name;
        DynamicColor color;
    };
    static constexpr std::size_t sharedCount = 40;
    // The shared colours by name, in the order above.
    static const std::array<NamedColor, sharedCount>& shared();
};

}  // namespace kestrand
