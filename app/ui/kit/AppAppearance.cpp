/*
 * Maps the appearance choice to and from its stored text and decides whether it draws dark. The
 * text must match exactly: "Dark" with a capital counts as system. Under system, only a scheme
 * that is present and equal to 1 draws dark.
 */
#include "app/ui/kit/AppAppearance.h"

namespace kestrand::ui {

AppAppearance appearanceFromStored(std::string_view stored) {
    if (stored == "light") return AppAppearance::light;
    if (stored == "dark") return AppAppearance::dark;
    return AppAppearance::system;
}

std::string_view rawValue(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::light: return "light";
    case AppAppearance::dark: return "dark";
    case AppAppearance::system: break;
    }
    return "system";
}

bool drawsDark(AppAppearance appearance, ColorScheme scheme) {
    switch (appearance) {
    case AppAppearance::light: return false;
    case AppAppearance::dark: return true;
    case AppAppearance::system: break;
    }
    return scheme && *scheme == 1;
}

}  // namespace kestrand::ui
