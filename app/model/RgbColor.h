#pragma once
// One opaque sRGB colour, kept as the 24-bit value 0xRRGGBB in which the
// palette writes its colours.

#include <cstdint>
#include <string>

namespace kestrand {

class RgbColor {
public:
    constexpr RgbColor() = default;
    // Bits above the low 24 are dropped: a palette colour has no alpha.
    constexpr explicit RgbColor(std::uint32_t value) : value_(value & 0xFFFFFFu) {}

    constexpr std::uint32_t value() const { return value_; }
    constexpr std::uint8_t redByte() const { return static_cast<std::uint8_t>(value_ >> 16); }
    constexpr std::uint8_t greenByte() const { return static_cast<std::uint8_t>((value_ >> 8) & 0xFFu); }
    constexpr std::uint8_t blueByte() const { return static_cast<std::uint8_t>(value_ & 0xFFu); }

    // Components in 0...1, as a drawing library takes them; alpha is 1.
    double red() const;
    double green() const;
    double blue() const;
    static constexpr double alpha() { return 1.0; }

    // "#RRGGBB" in upper-case hexadecimal, the form QML colour values take.
    std::string hexText() const;

    friend constexpr bool operator==(RgbColor, RgbColor) = default;

private:
    std::uint32_t value_ = 0;
};

}  // namespace kestrand
