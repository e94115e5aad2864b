/*
 * Each length is compared with remaining() before the position moves, not as position_ + n, which
 * could wrap for a huge n.
 */
#include "filter/ByteCursor.h"

namespace kestrand {

bool ByteCursor::skip(std::size_t n) {
    if (n > remaining()) return false;
    position_ += n;
    return true;
}

std::optional<std::uint64_t> ByteCursor::number(std::size_t n) {
    if (n == 0 || n > 8 || n > remaining()) return std::nullopt;
    std::uint64_t value = 0;
    // Each byte shifts the earlier ones up: 01 BB gives 1, then 256 + 187 = 443.
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | bytes_[position_ + i];
    position_ += n;
    return value;
}

std::optional<std::span<const std::uint8_t>> ByteCursor::take(std::size_t n) {
    if (n > remaining()) return std::nullopt;
    auto part = bytes_.subspan(position_, n);
    position_ += n;
    return part;
}

}  // namespace kestrand
