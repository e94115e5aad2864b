/*
 * Trims and searches UTF-8 text by Unicode characters instead of bytes, with ICU supplying the
 * character classes and case rules.
 */
#include "app/ui/lists/logic/TextSearch.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <vector>

#include "platform/Text.h"

namespace kestrand {

namespace {

bool isSpaceOrTab(char32_t c) {
    // Tab is a control character to ICU, not a space separator, so it needs its own test.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

icu::UnicodeString folded(std::string_view text, const icu::Locale& locale) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(locale);
    s.foldCase();
    return s;
}

}  // namespace

std::string TextSearch::trimmedSpacesAndTabs(std::string_view text) {
    const std::vector<char32_t> points = text::codePoints(text);
    std::size_t first = 0;
    std::size_t last = points.size();
    while (first < last && isSpaceOrTab(points[first])) ++first;
    while (last > first && isSpaceOrTab(points[last - 1])) --last;
    if (first == 0 && last == points.size()) return std::string(text);
    std::string out;
    for (std::size_t i = first; i < last; ++i) out += text::fromCodePoint(points[i]);
    return out;
}

bool TextSearch::containsIgnoringCase(std::string_view text, std::string_view part, std::string_view locale) {
    const icu::Locale loc(std::string(locale).c_str());
    return folded(text, loc).indexOf(folded(part, loc)) >= 0;
}

}  // namespace kestrand
