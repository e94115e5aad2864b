/*
 * Translates the health verdict to and from the word that travels in JSON. One switch holds the
 * words, and reading searches a list of the cases through that same switch, so the two directions
 * cannot differ in spelling. An unmatched word becomes unknown only in the JSON reader; the plain
 * lookup returns none.
 */
#include "messages/FilterHealth.h"

#include <array>

#include "platform/JsonRead.h"

namespace kestrand {

namespace {

// A case left out here would still be written, but its word would read back as unknown, so a new
// case needs both this list and the switch.
constexpr std::array<FilterHealth, 7> allHealths = {FilterHealth::enforcing,    FilterHealth::behind,
                                                    FilterHealth::notFiltering, FilterHealth::notReachable,
                                                    FilterHealth::unknown,      FilterHealth::heldNotSaved,
                                                    FilterHealth::waitingForCopy};

}  // namespace

std::string_view rawValue(FilterHealth health) {
    switch (health) {
        case FilterHealth::enforcing: return "enforcing";
        case FilterHealth::behind: return "behind";
        case FilterHealth::notFiltering: return "notFiltering";
        case FilterHealth::notReachable: return "notReachable";
        case FilterHealth::unknown: return "unknown";
        case FilterHealth::heldNotSaved: return "heldNotSaved";
        case FilterHealth::waitingForCopy: return "waitingForCopy";
    }
    return "unknown";
}

std::optional<FilterHealth> filterHealthFromRaw(std::string_view word) {
    for (auto health : allHealths) {
        if (rawValue(health) == word) return health;
    }
    return std::nullopt;
}

nlohmann::ordered_json toJson(FilterHealth health) { return std::string(rawValue(health)); }

FilterHealth filterHealthFromJson(const nlohmann::json& value) {
    const std::string word = json_read::asString(value, "filterHealth");
    return filterHealthFromRaw(word).value_or(FilterHealth::unknown);
}

}  // namespace kestrand
