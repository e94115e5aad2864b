/*
 * Turns a lock mode into its word and back. Parsing and hashing both go through rawValue, so the
 * two words are written in one place and equal modes hash alike.
 */
#include "app/model/LockMode.h"

#include <string>

namespace kestrand {

std::optional<LockMode> LockMode::fromRawValue(std::string_view text) {
    for (const Value mode : allCases()) {
        if (LockMode(mode).rawValue() == text) return LockMode(mode);
    }
    return std::nullopt;
}

std::string_view LockMode::rawValue() const {
    switch (value_) {
        case soft: return "soft";
        case hard: return "hard";
    }
    return "soft";
}

}  // namespace kestrand

std::size_t std::hash<kestrand::LockMode>::operator()(kestrand::LockMode mode) const noexcept {
    return std::hash<std::string_view>{}(mode.rawValue());
}
