/*
 * Converts list colours to their stored words and back through two tables in the same order, so
 * one index means the same colour in both. The drawing colours come from the palette.
 */
#include "app/model/ListColor.h"

#include "app/model/Palette.h"

namespace kestrand {

namespace {

constexpr std::array<std::string_view, ListColor::caseCount> rawValues{
    "teal", "sage", "sky", "indigo", "violet", "plum", "rose", "coral", "amber", "stone"};

}  // namespace

const std::array<ListColor, ListColor::caseCount>& ListColor::allCases() {
    static constexpr std::array<ListColor, caseCount> cases{
        teal, sage, sky, indigo, violet, plum, rose, coral, amber, stone};
    return cases;
}

// Position 12 gives 12 % 10 = 2, which is sky.
ListColor ListColor::atPosition(std::size_t position) { return allCases()[position % caseCount]; }

std::string_view ListColor::rawValue() const { return rawValues[position() % caseCount]; }

// The index of the matching word picks the colour, so a word moved in one table alone would change
// stored colours.
std::optional<ListColor> ListColor::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < caseCount; ++i) {
        if (rawValues[i] == raw) return allCases()[i];
    }
    return std::nullopt;
}

DynamicColor ListColor::fill() const { return Palette::listFill(*this); }

DynamicColor ListColor::foreground() const { return Palette::listForeground(*this); }

}  // namespace kestrand
