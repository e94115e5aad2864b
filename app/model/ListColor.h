#pragma once
// The colour of a list: ten cases in a fixed order (a new list takes the
// next one round), stored and sent as their raw words.
//
//   ListColor c = ListColor::rose;
//   c.rawValue();                  // "rose"
//   ListColor::fromRawValue("sky") // ListColor::sky
//   c.fill().resolve(dark)         // badge background

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/model/DynamicColor.h"

namespace kestrand {

class ListColor {
public:
    enum Case : std::uint8_t { teal, sage, sky, indigo, violet, plum, rose, coral, amber, stone };
    static constexpr std::size_t caseCount = 10;

    constexpr ListColor() = default;  // teal, the first colour
    constexpr ListColor(Case c) : case_(c) {}  // NOLINT: a case is a colour

    constexpr Case value() const { return case_; }
    // Position in the order of all cases, 0...9.
    constexpr std::size_t position() const { return static_cast<std::size_t>(case_); }

    static const std::array<ListColor, caseCount>& allCases();
    // The colour at a position taken modulo the number of cases.
    static ListColor atPosition(std::size_t position);

    std::string_view rawValue() const;
    // Exactly the ten raw words; any other text gives none.
    static std::optional<ListColor> fromRawValue(std::string_view raw);

    // Badge background and the symbol or initials drawn on it; a new value
    // at every call, built from the palette.
    DynamicColor fill() const;
    DynamicColor foreground() const;

    friend constexpr bool operator==(ListColor, ListColor) = default;

private:
    Case case_ = teal;
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::ListColor> {
    std::size_t operator()(kestrand::ListColor c) const noexcept {
        return std::hash<std::string_view>{}(c.rawValue());
    }
};
