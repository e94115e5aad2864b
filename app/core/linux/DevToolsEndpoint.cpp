/*
 * Works out where a browser process listens for DevTools and proves that the port is its own.
 * checked() ties the parts together: chosen() picks the port from the command line or from the
 * DevToolsActivePort text, then the socket inodes open in the process are compared with the
 * listening loopback sockets of that port. Only a match yields an endpoint, and it also decides
 * between IPv4 and IPv6. An endpoint from a fixed port still lacks its path, which
 * browserPathFromVersion() later reads from the browser's own answer.
 */
#include "app/core/linux/DevToolsEndpoint.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/linux/BrowserProcesses.h"
#include "messages/InfoFile.h"

namespace kestrand {

namespace fs = std::filesystem;

namespace {

// Splits at runs of spaces, so the padded columns of /proc give no empty fields. The parts are
// views into the line and must not outlive its text.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        const auto start = at;
        while (at < line.size() && line[at] != ' ') ++at;
        if (at > start) out.push_back(line.substr(start, at - start));
    }
    return out;
}

// Reads to the end of the stream instead of asking for the size, which /proc files report as zero.
// None means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The host is always a loopback literal, so no name lookup takes part. The path must be filled in
// first, or the address ends after the port.
std::string DevToolsEndpoint::webSocketURL() const {
    return std::string("ws://") + (ipv6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(port) + path;
}

std::string DevToolsEndpoint::versionURL() const {
    return std::string("http://") + (ipv6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(port) + "/json/version";
}

namespace {

// /devtools/browser/<id>, the id of letters, digits and dashes.
bool isBrowserPath(std::string_view path) {
    constexpr std::string_view prefix = "/devtools/browser/";
    // The limit of 200 includes the 18 characters of the prefix, so an id has 1 to 182 characters.
    if (!path.starts_with(prefix) || path.size() == prefix.size() || path.size() > 200) return false;
    for (const char ch : path.substr(prefix.size())) {
        const bool fine = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-';
        if (!fine) return false;
    }
    return true;
}

// The whole text must be a number from 1 to 65535: "9222" is accepted, while "", "9222x", "0" and
// "70000" give none.
std::optional<std::uint16_t> portNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::string> readCommandLine(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cuts the buffer to what was read; the unused rest is NULs, which are also the separators
    // between arguments.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

// The last occurrence decides, even when it is not a usable port: 9222 followed by 0 gives none.
// For port 0 the browser picks a port itself, so chosen() then turns to the file.
std::optional<std::uint16_t> DevToolsEndpoint::commandLinePort(const std::vector<std::string>& arguments) {
    constexpr std::string_view option = "--remote-debugging-port=";
    std::optional<std::uint16_t> port;
    bool given = false;
    for (const auto& argument : arguments) {
        if (!std::string_view(argument).starts_with(option)) continue;
        given = true;
        port = portNumber(std::string_view(argument).substr(option.size()));
    }
    return given ? port : std::nullopt;
}

std::optional<std::string> DevToolsEndpoint::browserPathFromVersion(std::string_view json, std::uint16_t port) {
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so ends in the next check.
    const auto value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    const auto found = value.find("webSocketDebuggerUrl");
    if (found == value.end() || !found->is_string()) return std::nullopt;
    const std::string url = found->get<std::string>();
    const std::string at = ":" + std::to_string(port);
    for (const std::string host : {"ws://127.0.0.1", "ws://[::1]", "ws://localhost"}) {
        const std::string head = host + at;
        if (!url.starts_with(head)) continue;
        const std::string path = url.substr(head.size());
        if (isBrowserPath(path)) return path;
    }
    return std::nullopt;
}

// Reads the port from the first line and the path from the second, as in
// "41235\n/devtools/browser/ab-1". One newline at the end is allowed. A text without any newline,
// such as a half-written file, gives none. The address family is not in the text, so ipv6 stays
// false until checked() sets it.
std::optional<DevToolsEndpoint> DevToolsEndpoint::parse(std::string_view text) {
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    const std::string_view portText = text.substr(0, newline);
    std::string_view path = text.substr(newline + 1);
    if (!path.empty() && path.back() == '\n') path.remove_suffix(1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    if (error != std::errc() || end != portText.data() + portText.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    if (!isBrowserPath(path)) return std::nullopt;
    return DevToolsEndpoint{static_cast<std::uint16_t>(value), std::string(path), false};
}

// Collects the inodes of sockets that listen on exactly the loopback address and this port, from
// the text of a tcp or tcp6 table. Sockets bound to all addresses do not match.
std::set<unsigned long> DevToolsEndpoint::listeningInodes(std::string_view procNetTcp, std::uint16_t port, bool ipv6) {
    std::set<unsigned long> inodes;
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", static_cast<unsigned>(port));
    const std::string loopback4 = std::string("0100007F:") + portHex;
    const std::string loopback6 = std::string("00000000000000000000000001000000:") + portHex;
    bool header = true;
    while (!procNetTcp.empty()) {
        const auto end = procNetTcp.find('\n');
        const std::string_view line = procNetTcp.substr(0, end);
        // Always moves past the current line; a last line without a newline leaves an empty view,
        // which ends the loop.
        procNetTcp = end == std::string_view::npos ? std::string_view() : procNetTcp.substr(end + 1);
        if (header) {
            header = false;
            continue;
        }
        const auto parts = fields(line);
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (parts.size() < 10 || parts[3] != "0A") continue;  // 0A: listening
        if (parts[1] != (ipv6 ? loopback6 : loopback4)) continue;
        unsigned long inode = 0;
        const auto [stop, error] = std::from_chars(parts[9].data(), parts[9].data() + parts[9].size(), inode);
        if (error == std::errc() && inode != 0) inodes.insert(inode);
    }
    return inodes;
}

std::optional<DevToolsEndpoint> DevToolsEndpoint::chosen(const std::vector<std::string>& arguments,
                                                         const std::optional<std::string>& activePortFile) {
    // Chromium writes the file only for port 0; for a fixed port, a file in
    // the profile is left from an earlier run.
    if (const auto port = commandLinePort(arguments)) return DevToolsEndpoint{*port, {}, false};
    if (!activePortFile) return std::nullopt;
    return parse(*activePortFile);
}

std::optional<DevToolsEndpoint> DevToolsEndpoint::checked(const fs::path& profile, pid_t pid, const fs::path& proc) {
    std::vector<std::string> arguments;
    // If the command line cannot be read, the arguments stay empty and only the file in the
    // profile can supply a port.
    if (const auto cmdline = readCommandLine(proc / std::to_string(pid) / "cmdline"))
        arguments = BrowserProcesses::arguments(*cmdline);
    auto endpoint = chosen(arguments, InfoFile::readText(profile / "DevToolsActivePort"));
    if (!endpoint) return std::nullopt;
    // The sockets of the browser process, as socket:[inode] links.
    std::set<unsigned long> owned;
    std::error_code error;
    const fs::path fds = proc / std::to_string(pid) / "fd";
    // The error codes keep a process that exits, or a descriptor that closes meanwhile, from
    // throwing. If the folder cannot be read, owned stays empty and the result is none.
    for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(it->path(), linkError).string();
        if (linkError || !target.starts_with("socket:[") || target.back() != ']') continue;
        unsigned long inode = 0;
        // Skips the 8 characters of "socket:[" and the closing bracket: "socket:[12345]" has 14
        // characters, so 5 are taken, "12345".
        const auto digits = std::string_view(target).substr(8, target.size() - 9);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), inode).ec == std::errc()) owned.insert(inode);
    }
    // The network namespace of the browser: its own view of the sockets.
    for (const bool ipv6 : {false, true}) {
        const auto table = readText(proc / std::to_string(pid) / "net" / (ipv6 ? "tcp6" : "tcp"));
        if (!table) continue;
        for (const auto inode : listeningInodes(*table, endpoint->port, ipv6)) {
            // The inode links the port to this very process. A port left in an old file and since
            // taken by another program finds no match here. IPv4 is tried first and wins when both
            // match.
            if (owned.contains(inode)) {
                endpoint->ipv6 = ipv6;
                return endpoint;
            }
        }
    }
    return std::nullopt;
}

}  // namespace kestrand
