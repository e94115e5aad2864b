#pragma once
// Where a browser's DevTools listen. A browser started with a fixed port
// (--remote-debugging-port=9222) writes no DevToolsActivePort: its port
// comes from its command line, and the browser target's path from the
// browser's own /json/version answer, asked once the port is checked. Only
// a browser that lets Chromium choose (port 0) or names no port goes by the
// DevToolsActivePort file of its profile (port, then the browser target's
// path): Chromium leaves that file behind when it exits and does not
// rewrite it for a fixed port, so beside a fixed port it is stale. The
// address is a capability: whoever holds it controls the browser. It is
// never logged, and it is used only after /proc shows that the listening
// socket belongs to the browser process (another local program could have
// written the file or taken the port).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

struct DevToolsEndpoint {
    std::uint16_t port = 0;
    std::string path;  // /devtools/browser/<id>; empty until asked (fixed port)
    bool ipv6 = false;

    // The browser target's path is still to be read from /json/version.
    bool needsPath() const { return path.empty(); }
    // http://127.0.0.1:<port>/json/version (or [::1]).
    std::string versionURL() const;

    // ws://127.0.0.1:<port><path> (or [::1]).
    std::string webSocketURL() const;

    // The two lines of DevToolsActivePort; none for anything else.
    static std::optional<DevToolsEndpoint> parse(std::string_view text);
    // The fixed port of --remote-debugging-port=<port> (the last one given);
    // none without it, and for port 0, which writes DevToolsActivePort.
    static std::optional<std::uint16_t> commandLinePort(const std::vector<std::string>& arguments);
    // Which port to try, from the browser's arguments and the text of its
    // profile's DevToolsActivePort (none when there is no file): a fixed
    // port on the command line wins, path still to be read; otherwise the
    // file's. Unchecked: whoever holds the port is still to be seen.
    static std::optional<DevToolsEndpoint> chosen(const std::vector<std::string>& arguments,
                                                  const std::optional<std::string>& activePortFile);
    // The browser target's path from the text of /json/version: its
    // webSocketDebuggerUrl must name this loopback port; none otherwise.
    static std::optional<std::string> browserPathFromVersion(std::string_view json, std::uint16_t port);
    // The inodes of sockets that listen on loopback at the port, from the
    // text of /proc/net/tcp or /proc/net/tcp6.
    static std::set<unsigned long> listeningInodes(std::string_view procNetTcp, std::uint16_t port, bool ipv6);

    // The endpoint of a browser process, checked: the port chosen from its
    // command line and its profile's file, and the process `pid` holds the
    // socket that listens at that port on loopback. `proc` is /proc.
    static std::optional<DevToolsEndpoint> checked(const std::filesystem::path& profile, pid_t pid,
                                                   const std::filesystem::path& proc = "/proc");
};

}  // namespace kestrand
