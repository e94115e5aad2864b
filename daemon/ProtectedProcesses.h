#pragma once
// Processes the app blocker never kills, whatever a list names: command
// interpreters and launchers (they run many programs, so their path says
// nothing about one app), the pieces that keep a desktop session alive,
// and every process that is not wholly the session user's.

#include <cstdint>
#include <string_view>

#include "daemon/linux/ProcessInfo.h"

namespace kestrand {

class ProtectedProcesses {
public:
    // By the executable's file name: sh, bash, python3.11, env, flatpak, ...
    static bool isInterpreter(std::string_view executableName);
    // By the executable's file name or the command name: systemd, dbus,
    // Xorg, gnome-shell, kwin_wayland, login, sshd, ...
    static bool isSessionCritical(std::string_view name);
    // Whether the process may be killed for the session user: all its user
    // ids are that (non-root) user's, it runs a known executable, it is no
    // interpreter and nothing the session needs.
    static bool mayKill(const ProcessInfo& process, std::uint32_t sessionUid);
    // The last component of a path.
    static std::string_view fileName(std::string_view path);
};

}  // namespace kestrand
