#pragma once
// The small text rules of the list and app searches.

#include <string>
#include <string_view>

namespace kestrand {

class TextSearch {
public:
    TextSearch() = delete;

    // Trims space characters (the Unicode space separators, no-break space
    // included) and tabs at both ends; line breaks stay.
    static std::string trimmedSpacesAndTabs(std::string_view text);
    // Whether `text` contains `part`, ignoring case by the rules of the
    // locale (an ICU locale id; Turkish dotted and dotless i differ).
    static bool containsIgnoringCase(std::string_view text, std::string_view part, std::string_view locale);
};

}  // namespace kestrand
