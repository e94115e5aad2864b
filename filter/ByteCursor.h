#pragma once
// A position in a run of bytes that can only move forward within it. Every
// step checks what is left first, so a length field from the network never
// moves it past the end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrand {

class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }

    // Advances by n when n bytes are left; otherwise stays and fails.
    bool skip(std::size_t n);
    // Reads n (1...8) bytes as one big-endian number when they are left;
    // otherwise stays and gives nothing.
    std::optional<std::uint64_t> number(std::size_t n);
    // The next n bytes, advancing past them, when they are left.
    std::optional<std::span<const std::uint8_t>> take(std::size_t n);

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace kestrand
