#pragma once
// The user's appearance choice, stored under "appearance": "system" follows
// the desktop's colour scheme, "light" and "dark" fix it.

#include <optional>
#include <string_view>

namespace kestrand::ui {

enum class AppAppearance { system, light, dark };

// "light" and "dark" as they are; anything else, a missing value included,
// is the system's appearance.
AppAppearance appearanceFromStored(std::string_view stored);
std::string_view rawValue(AppAppearance appearance);

// The desktop portal's colour-scheme value: 1 prefers dark, 2 prefers light,
// 0 has no preference. Absent when no portal answered.
using ColorScheme = std::optional<unsigned>;

// Whether the windows draw dark: the fixed choices as they say; the system
// choice dark only when the portal prefers dark, so no answer means light.
bool drawsDark(AppAppearance appearance, ColorScheme scheme);

}  // namespace kestrand::ui
