/*
 * Gives the packed 24-bit value as fractions, where byte 255 yields exactly 1.0, and as
 * zero-padded hex text.
 */
#include "app/model/RgbColor.h"

#include <fmt/format.h>

namespace kestrand {

double RgbColor::red() const { return redByte() / 255.0; }
double RgbColor::green() const { return greenByte() / 255.0; }
double RgbColor::blue() const { return blueByte() / 255.0; }

std::string RgbColor::hexText() const { return fmt::format("#{:06X}", value_); }

}  // namespace kestrand
