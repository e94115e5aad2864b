#include "filter/HttpHost.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

namespace {

constexpr std::string_view headerEnd = "\r\n\r\n";
constexpr std::string_view lineEnd = "\r\n";

// Lines of the header block, split at CR LF only (a lone CR or LF stays in
// its line); empty lines are left out.
std::vector<std::string_view> headerLines(std::string_view block) {
    std::vector<std::string_view> lines;
    while (!block.empty()) {
        auto end = block.find(lineEnd);
        auto line = block.substr(0, end);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        block.remove_prefix(end + lineEnd.size());
    }
    return lines;
}

bool isAsciiCaseInsensitiveEqual(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lowerX = (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x;
        return lowerX == y;
    });
}

// Space, tab and no-break space (0xA0 in ISO 8859-1); line breaks and
// other control characters stay.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || static_cast<unsigned char>(c) == 0xA0;
}

std::string_view trimmedBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The value of the first line whose name is "host" in any letter case;
// a space before the colon makes another name.
std::optional<std::string_view> hostValue(const std::vector<std::string_view>& lines) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        if (isAsciiCaseInsensitiveEqual(lines[i].substr(0, colon), "host"))
            return trimmedBlanks(lines[i].substr(colon + 1));
    }
    return std::nullopt;
}

// "name:port" loses the port; "[v6]:port" keeps its brackets; "[v6]" stays.
std::string_view withoutPort(std::string_view value) {
    if (value.find(':') == std::string_view::npos || value.ends_with(']')) return value;
    return value.substr(0, value.rfind(':'));
}

std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

}  // namespace

PeekResult httpHost(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto end = text.find(headerEnd);
    if (end == std::string_view::npos) {
        if (bytes.size() > httpLongestHeaderSearch) return PeekResult::giveUp();
        return PeekResult::needMore(bytes.size() + httpPeekStep);
    }
    auto lines = headerLines(text.substr(0, end));
    if (lines.size() < 2) return PeekResult::giveUp();
    auto value = hostValue(lines);
    if (!value) return PeekResult::giveUp();
    auto name = withoutPort(*value);
    if (name.empty()) return PeekResult::giveUp();
    return PeekResult::found(latin1ToUtf8(name));
}

}  // namespace kestrand
