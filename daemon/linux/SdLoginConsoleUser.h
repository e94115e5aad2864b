#pragma once
// The console user from systemd-logind: the active session of seat0, when
// it is a user's session (a greeter's or lock screen's is not).

#include "daemon/linux/ConsoleUser.h"

namespace kestrand {

class SdLoginConsoleUser final : public ConsoleUser {
public:
    std::optional<ConsoleAccount> current() const override;

    // Only "user" sessions belong to a person at the console.
    static bool isUserSessionClass(const std::string& sessionClass) { return sessionClass == "user"; }
};

}  // namespace kestrand
