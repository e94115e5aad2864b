/*
 * Maps the units to their words, their seconds and their labels. rawValue() is the one source of
 * the words: parsing, labels and the hash all go through it.
 */
#include "app/model/DurationUnit.h"

namespace kestrand {

std::optional<DurationUnit> DurationUnit::fromRawValue(std::string_view text) {
    for (const Value unit : allCases()) {
        if (DurationUnit(unit).rawValue() == text) return DurationUnit(unit);
    }
    return std::nullopt;
}

std::string_view DurationUnit::rawValue() const {
    switch (value_) {
        case minutes: return "minutes";
        case hours: return "hours";
        case days: return "days";
    }
    // Reached only if the value is none of the enumerators.
    return "minutes";
}

double DurationUnit::secondsPerUnit() const {
    switch (value_) {
        case minutes: return 60.0;
        case hours: return 3600.0;
        case days: return 86400.0;
    }
    return 60.0;
}

std::string DurationUnit::label(std::int64_t amount) const {
    std::string word(rawValue());
    // Dropping the last letter works because each unit word is a plain plural in "s": "hours"
    // becomes "hour".
    if (amount == 1) word.pop_back();
    return word;
}

}  // namespace kestrand

std::size_t std::hash<kestrand::DurationUnit>::operator()(kestrand::DurationUnit unit) const noexcept {
    return std::hash<std::string_view>{}(unit.rawValue());
}
