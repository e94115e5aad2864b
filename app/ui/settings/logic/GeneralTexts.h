#pragma once
// The texts of the General and Updates cards: the version, the last update
// check, and the details under the login-item and notification switches.

#include <optional>
#include <string>

#include "platform/Date.h"

namespace kestrand::ui {

struct GeneralTexts {
    // "0.1 (8)" from the app's info file text (its short version and build
    // keys); "?" for a part that is missing or not text, and for both when
    // the text is no JSON object.
    static std::string versionText(const std::optional<std::string>& infoFileText);
    // "Not checked yet", or "Last checked " and the time since the check in
    // words of the locale ("5 minutes ago", "yesterday").
    static std::string lastCheckText(const std::optional<Date>& lastCheck, Date now, const std::string& locale);
    // The Updates card's word on who updates the app here.
    static std::string updatesByPackageManager() {
        return "Your system\u2019s package manager updates Kestrand.";
    }
    // Under "Launch at login" after a failed change; none otherwise.
    static std::optional<std::string> loginDetail(const std::optional<std::string>& failure);
    // Under the notification switch while it is on and the desktop does not
    // show the app's notifications.
    static std::optional<std::string> notificationDetail(bool isOn, bool isAllowed);
};

}  // namespace kestrand::ui
