#pragma once
// Where a browser's DevTools listen, from the DevToolsActivePort file of its
// profile (port, then the browser target's path). The address is a
// capability: whoever holds it controls the browser. It is never logged,
// and it is used only after /proc shows that the listening socket belongs
// to the browser process (another local program could have written the
// file or taken the port).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestrand {

struct DevToolsEndpoint {
    std::uint16_t port = 0;
    std::string path;  // /devtools/browser/<id>
    bool ipv6 = false;

    // ws://127.0.0.1:<port><path> (or [::1]).
    std::string webSocketURL() const;

    // The two lines of DevToolsActivePort; none for anything else.
    static std::optional<DevToolsEndpoint> parse(std::string_view text);
    // The inodes of sockets that listen on loopback at the port, from the
    // text of /proc/net/tcp or /proc/net/tcp6.
    static std::set<unsigned long> listeningInodes(std::string_view procNetTcp, std::uint16_t port, bool ipv6);

    // The endpoint of a profile, checked: the browser process `pid` holds
    // the socket that listens at the port on loopback. `proc` is /proc.
    static std::optional<DevToolsEndpoint> checked(const std::filesystem::path& profile, pid_t pid,
                                                   const std::filesystem::path& proc = "/proc");
};

}  // namespace kestrand
