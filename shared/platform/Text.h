#pragma once
// Unicode text rules over ICU. Every function takes and returns UTF-8;
// invalid UTF-8 is treated as U+FFFD by the counting and property tests and
// returned unchanged (or as empty, where stated) by the transforms.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::text {

bool isValidUtf8(std::string_view s);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view s);
std::vector<std::string> graphemes(std::string_view s);

// Code points, decoded; invalid bytes become U+FFFD.
std::vector<char32_t> codePoints(std::string_view s);
std::string fromCodePoint(char32_t c);

bool isLetter(char32_t c);      // general category L*
bool isNumber(char32_t c);      // general category N*
bool isWhiteSpace(char32_t c);  // the White_Space property
bool isNewline(char32_t c);     // LF, VT, FF, CR, NEL, U+2028, U+2029

// Root-locale full case mapping.
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// Canonical composition (NFC); the input unchanged when it is not UTF-8.
std::string nfc(std::string_view s);

// UTS 46 ToASCII of a domain name (non-transitional, no STD3 rules);
// nullopt when the name cannot be converted.
std::optional<std::string> idnaAscii(std::string_view host);

// Trims white space (the White_Space property) at both ends.
std::string trimmed(std::string_view s);

// Compares two texts by the root collation (for sorting names shown to
// people): <0, 0, >0.
int collate(std::string_view a, std::string_view b);

}  // namespace kestrand::text
