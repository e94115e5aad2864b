#pragma once
// A fixed set of normalised website entries. A host matches when it or one
// of its parent domains is in the set; the longest matching entry wins.
// Hosts come from any local program, so matching is bounded and never throws.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrand {

class HostMatcher {
public:
    HostMatcher() = default;
    explicit HostMatcher(const std::vector<std::string>& hosts);
    template <typename Range>
    static HostMatcher fromRange(const Range& hosts) {
        return HostMatcher(std::vector<std::string>(hosts.begin(), hosts.end()));
    }

    // Longer host names do not exist in DNS; such text matches nothing.
    static constexpr std::size_t maxHostLength = 253;
    // Longest text looked at before its conversion to the ASCII form.
    static constexpr std::size_t maxInputLength = 4 * maxHostLength + 64;

    // Lower-cased, canonically composed and, where the name converts, in the
    // ASCII form that TLS server names and HTTP Host headers carry; trailing
    // dots and one leading "www." removed. Empty for text that cannot be a
    // host name (an ASCII form longer than maxHostLength bytes once trailing
    // dots are gone, or not UTF-8).
    static std::string normalizedHost(std::string_view host);
    // The longest entry that host or one of its parent domains equals.
    std::optional<std::string> matchingDomain(std::string_view host) const;

    const std::unordered_set<std::string>& domains() const { return domains_; }
    bool empty() const { return domains_.empty(); }

private:
    std::unordered_set<std::string> domains_;
};

}  // namespace kestrand
