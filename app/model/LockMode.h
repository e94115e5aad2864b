#pragma once
// How firmly a block or schedule holds. The plan carries the lock only as
// the Boolean `hard`; the words "soft" and "hard" are what the screens and
// any stored editing value use.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace kestrand {

class LockMode {
public:
    enum Value : unsigned char { soft, hard };

    constexpr LockMode() = default;
    // Implicit on purpose: `LockMode lock = LockMode::hard;` reads as the
    // enumeration it stands for.
    constexpr LockMode(Value value) : value_(value) {}

    // Every case, in declaration order.
    static constexpr std::array<Value, 2> allCases() { return {soft, hard}; }
    // Exactly "soft" or "hard", case-sensitive; anything else is none.
    static std::optional<LockMode> fromRawValue(std::string_view text);
    static constexpr LockMode fromHard(bool isHard) { return isHard ? hard : soft; }

    constexpr Value value() const { return value_; }
    std::string_view rawValue() const;
    constexpr bool isHard() const { return value_ == hard; }

    friend constexpr bool operator==(LockMode, LockMode) = default;

private:
    Value value_ = soft;
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::LockMode> {
    std::size_t operator()(kestrand::LockMode mode) const noexcept;
};
