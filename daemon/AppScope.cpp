/*
 * Reads a desktop-file id out of a cgroup path by text alone. desktopID() splits the path at "/"
 * and offers the components, last one first, to desktopIDOfUnit(), which strips the prefix, suffix
 * and random tail and leaves the rest to idOfParts(). Escapes are undone last, after the split at
 * "-", so a dash written as "\x2d" stays inside the id instead of cutting it in two.
 */
#include "daemon/AppScope.h"

#include <vector>

namespace kestrand {

namespace {

constexpr std::string_view appPrefix = "app-";
constexpr std::string_view scopeSuffix = ".scope";
constexpr std::string_view serviceSuffix = ".service";

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// An empty text gives one empty part, and neighbouring separators give an empty part between them.
// The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// "[launcher-]id" with the id as the last part.
std::optional<std::string> idOfParts(const std::vector<std::string_view>& parts) {
    if (parts.empty() || parts.size() > 2) return std::nullopt;
    for (const auto part : parts) {
        if (part.empty()) return std::nullopt;
    }
    auto id = AppScope::unescaped(parts.back());
    if (!id || id->empty()) return std::nullopt;
    return id;
}

}  // namespace

std::optional<std::string> AppScope::unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // An escape takes four characters, so index i + 3 must still exist. "\x2d" gives 2 * 16 +
        // 13 = 45, which is "-".
        if (i + 3 >= text.size()) return std::nullopt;
        if (text[i + 1] != 'x') return std::nullopt;
        const int high = hexValue(text[i + 2]);
        const int low = hexValue(text[i + 3]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
    }
    return out;
}

// "app-launcher-my\x2dapp-42.scope" splits into "launcher", "my\x2dapp" and "42"; without the tail
// two parts remain and the id is "my-app".
std::optional<std::string> AppScope::desktopIDOfUnit(std::string_view unitName) {
    if (!unitName.starts_with(appPrefix)) return std::nullopt;
    if (unitName.ends_with(scopeSuffix)) {
        // The prefix ends in "-" and the suffixes start with ".", so the two cannot overlap and
        // both can be cut off.
        std::string_view body = unitName.substr(appPrefix.size());
        body.remove_suffix(scopeSuffix.size());
        auto parts = split(body, '-');
        // The last part is the random tail that makes the scope unique.
        if (parts.size() < 2 || parts.back().empty()) return std::nullopt;
        parts.pop_back();
        return idOfParts(parts);
    }
    if (unitName.ends_with(serviceSuffix)) {
        std::string_view body = unitName.substr(appPrefix.size());
        body.remove_suffix(serviceSuffix.size());
        // Here the random tail follows "@", not "-", so no part is popped afterwards.
        const std::size_t at = body.find('@');
        if (at != std::string_view::npos) body = body.substr(0, at);
        return idOfParts(split(body, '-'));
    }
    return std::nullopt;
}

std::optional<std::string> AppScope::desktopID(std::string_view cgroupPath) {
    const auto components = split(cgroupPath, '/');
    // Backwards, so a unit nested in another wins, and components below the unit that are no app
    // units are passed over.
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        if (auto id = desktopIDOfUnit(*it)) return id;
    }
    return std::nullopt;
}

}  // namespace kestrand
