#pragma once
// The colour values of the list badges: for each list colour one fill and
// one foreground, each a light and a dark value.

#include <cstdint>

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
};

}  // namespace kestrand
