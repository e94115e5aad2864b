#pragma once
// Folding field hashes into one, for the std::hash of the model's value
// types (which hash the same fields, in the same order, as they compare).

#include <cstddef>
#include <functional>

namespace kestrand {

inline std::size_t hashCombined(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

template <typename T>
std::size_t hashCombined(std::size_t seed, const T& value) {
    return hashCombined(seed, std::hash<T>{}(value));
}

}  // namespace kestrand
