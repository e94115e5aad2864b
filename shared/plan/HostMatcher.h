#pragma once
// A fixed set of normalised website entries. A host matches when it or one
// of its parent domains is in the set; the longest matching entry wins.
// Hosts come from any local program, so matching is bounded and never throws.
//
// Users paste lists of up to a million entries, so the set is kept flat:
// the normalised names back to back in one arena, and an open-addressing
// index of entry numbers with a part of each name's hash beside it. A
// lookup costs one hash and about one probe per label of the host, however
// large the set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrand {

namespace detail {

void* allocateTable(std::size_t bytes);
void freeTable(void* table) noexcept;

// Large tables in huge pages where the system offers them: lookups into a
// table of many megabytes at random places otherwise miss the address
// cache on nearly every probe.
template <typename T>
struct LargeTableAllocator {
    using value_type = T;
    LargeTableAllocator() = default;
    template <typename U>
    LargeTableAllocator(const LargeTableAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(allocateTable(count * sizeof(T))); }
    void deallocate(T* table, std::size_t) noexcept { freeTable(table); }
    friend bool operator==(const LargeTableAllocator&, const LargeTableAllocator&) = default;
};

}  // namespace detail

class HostMatcher {
public:
    HostMatcher() = default;
    explicit HostMatcher(const std::vector<std::string>& hosts);
    explicit HostMatcher(std::span<const std::string_view> hosts);
    // Any range of text, read twice and never copied whole.
    template <typename Range>
    static HostMatcher fromRange(const Range& hosts) {
        std::size_t count = 0;
        std::size_t bytes = 0;
        for (const auto& host : hosts) {
            ++count;
            bytes += std::string_view(host).size();
        }
        HostMatcher matcher;
        matcher.prepare(count, bytes);
        std::array<std::string_view, chunkSize> chunk;
        std::size_t filled = 0;
        for (const auto& host : hosts) {
            chunk[filled++] = std::string_view(host);
            if (filled == chunk.size()) {
                matcher.addAll(chunk);
                filled = 0;
            }
        }
        matcher.addAll(std::span<const std::string_view>(chunk.data(), filled));
        return matcher;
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

    // A copy of the entries, for checks and diagnostics; matching never
    // needs it.
    std::unordered_set<std::string> domains() const;
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }

private:
    static constexpr std::size_t chunkSize = 256;
    // Sizes the index for `count` entries of `bytes` in all; then addAll()
    // takes them, in as many parts as the caller likes.
    void prepare(std::size_t count, std::size_t bytes);
    void addAll(std::span<const std::string_view> hosts);
    bool contains(std::string_view name) const;
    std::string_view entry(std::uint32_t index) const;
    std::size_t slotOf(std::string_view name, std::uint64_t hash) const;

    std::string arena_;                // the entries, back to back
    std::vector<std::uint32_t> ends_;  // where each entry ends in arena_
    // 0: free; else (upper half of the name's hash << 32) | (entry + 1).
    std::vector<std::uint64_t, detail::LargeTableAllocator<std::uint64_t>> slots_;
};

}  // namespace kestrand
