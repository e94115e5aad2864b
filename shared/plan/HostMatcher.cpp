#include "plan/HostMatcher.h"

#include <algorithm>

#include "platform/Text.h"

namespace kestrand {

namespace {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithAcePrefix(std::string_view label) {
    static constexpr std::string_view prefix = "xn--";
    if (label.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(label[i]) != prefix[i]) return false;
    }
    return true;
}

// Whether some label is already in the ASCII-compatible encoding; such a
// label must go through the conversion, which checks and re-encodes it.
bool hasAceLabel(std::string_view s) {
    for (std::size_t start = 0;;) {
        if (startsWithAcePrefix(s.substr(start))) return true;
        const std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) return false;
        start = dot + 1;
    }
}

// For plain ASCII names without encoded labels the conversion to the ASCII
// form is exactly ASCII lower-casing, so the common case skips ICU.
std::string asciiForm(std::string_view host) {
    if (isAscii(host) && !hasAceLabel(host)) {
        std::string out(host);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
    std::string unicode = text::nfc(text::lower(host));
    // A name the conversion rejects is still compared in its Unicode form.
    if (auto ascii = text::idnaAscii(unicode)) return std::move(*ascii);
    return unicode;
}

}  // namespace

HostMatcher::HostMatcher(const std::vector<std::string>& hosts) {
    domains_.reserve(hosts.size());
    for (const auto& host : hosts) domains_.insert(normalizedHost(host));
}

std::string HostMatcher::normalizedHost(std::string_view host) {
    // Hosts arrive from any local program: bound the work before ICU sees
    // them. The limit of a name is on its ASCII form, which the Unicode form
    // may exceed several times over (up to four bytes a character), so the
    // bound here is looser and the real one follows the conversion.
    if (host.size() > maxInputLength || !text::isValidUtf8(host)) return {};
    std::string n = asciiForm(host);
    while (!n.empty() && n.back() == '.') n.pop_back();
    if (n.size() > maxHostLength) return {};
    if (n.starts_with("www.")) n.erase(0, 4);
    return n;
}

std::optional<std::string> HostMatcher::matchingDomain(std::string_view host) const {
    if (domains_.empty()) return std::nullopt;
    const std::string n = normalizedHost(host);
    // Test the host, then each parent domain: the first hit is the longest entry.
    std::string_view rest = n;
    std::string candidate;
    while (!rest.empty()) {
        candidate.assign(rest);
        if (domains_.contains(candidate)) return candidate;
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(dot + 1);
    }
    return std::nullopt;
}

}  // namespace kestrand
