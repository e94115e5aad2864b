#pragma once
// A colour that follows the appearance it is drawn in: one value for a light
// appearance, one for a dark one. The choice is made when the colour is
// resolved, so one colour serves both appearances and a switch of the
// appearance takes effect at the next draw.

#include <cstdint>

#include "app/model/RgbColor.h"

namespace kestrand {

class DynamicColor {
public:
    constexpr DynamicColor(RgbColor light, RgbColor dark) : light_(light), dark_(dark) {}

    // The dark value for a dark appearance, else the light one (also when
    // the appearance is unknown, which the caller passes as not dark).
    constexpr RgbColor resolve(bool dark) const { return dark ? dark_ : light_; }

    constexpr RgbColor light() const { return light_; }
    constexpr RgbColor dark() const { return dark_; }

    friend constexpr bool operator==(const DynamicColor&, const DynamicColor&) = default;

private:
    RgbColor light_;
    RgbColor dark_;
};

}  // namespace kestrand
