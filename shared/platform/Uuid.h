#pragma once
// A UUID as the plan and the messages carry it: 36 characters of hyphenated
// hexadecimal, written in upper case, read in either case.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

class Uuid {
public:
    Uuid() = default;  // the nil UUID
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static std::optional<Uuid> parse(std::string_view text);
    static Uuid random();

    std::string text() const;  // upper case, 8-4-4-4-12
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
    friend bool operator==(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::Uuid> {
    std::size_t operator()(const kestrand::Uuid& id) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : id.bytes()) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
