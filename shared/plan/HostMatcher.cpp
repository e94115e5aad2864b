#include "plan/HostMatcher.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include "platform/Text.h"

namespace kestrand {

namespace detail {

namespace {
constexpr std::size_t hugePage = std::size_t{2} << 20;
}

void* allocateTable(std::size_t bytes) {
    if (bytes < 2 * hugePage) {
        if (void* table = std::malloc(bytes)) return table;
        throw std::bad_alloc();
    }
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* table = std::aligned_alloc(hugePage, rounded);
    if (table == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(table, rounded, MADV_HUGEPAGE);  // only a hint; failing is harmless
#endif
    return table;
}

void freeTable(void* table) noexcept { std::free(table); }

}  // namespace detail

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

bool isPlainAscii(std::string_view host) { return isAscii(host) && !hasAceLabel(host); }

// For plain ASCII names without encoded labels the conversion to the ASCII
// form is exactly ASCII lower-casing, so the common case skips ICU.
std::string asciiForm(std::string_view host) {
    if (isPlainAscii(host)) {
        std::string out(host);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
    std::string unicode = text::nfc(text::lower(host));
    // A name the conversion rejects is still compared in its Unicode form.
    if (auto ascii = text::idnaAscii(unicode)) return std::move(*ascii);
    return unicode;
}

bool isAcePrefixAt(std::string_view s, std::size_t at) { return startsWithAcePrefix(s.substr(at)); }

// normalizedHost() for a plain ASCII name of at most maxHostLength bytes,
// written to `out` (room for host.size() bytes) in one pass without a
// temporary: its length, or none for any other text, which takes the full
// path. Dots and the www label hold nothing the checks depend on, so
// stripping them first gives the same form.
std::optional<std::size_t> asciiFormInto(char* out, std::string_view host) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    // Too long to be a name: the full path says so, as for every other text.
    if (host.size() > HostMatcher::maxHostLength) return std::nullopt;
    if (host.size() >= 4 && asciiLower(host[0]) == 'w' && asciiLower(host[1]) == 'w' && asciiLower(host[2]) == 'w' &&
        host[3] == '.') {
        host.remove_prefix(4);
    }
    bool labelStart = true;
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (static_cast<unsigned char>(c) >= 0x80 || (labelStart && asciiLower(c) == 'x' && isAcePrefixAt(host, i))) {
            return std::nullopt;
        }
        labelStart = c == '.';
        out[i] = asciiLower(c);
    }
    return host.size();
}

// The normal form of `host` appended to `out`.
void appendNormalized(std::string& out, std::string_view host) {
    // Text too long to be a name even in Unicode form: the empty entry.
    // (The limit of a name is on its ASCII form; normalizedHost() applies it.)
    if (host.size() > HostMatcher::maxInputLength) return;
    const std::size_t start = out.size();
    out.resize(start + host.size());
    if (const auto length = asciiFormInto(out.data() + start, host)) {
        out.resize(start + *length);
        return;
    }
    out.resize(start);
    out.append(HostMatcher::normalizedHost(host));
}

constexpr std::uint64_t lowerHalf = 0xFFFF'FFFFu;

std::uint64_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

HostMatcher::HostMatcher(const std::vector<std::string>& hosts) : HostMatcher(fromRange(hosts)) {}

HostMatcher::HostMatcher(std::span<const std::string_view> hosts) {
    std::size_t bytes = 0;
    for (const auto host : hosts) bytes += host.size();
    prepare(hosts.size(), bytes);
    addAll(hosts);
}

void HostMatcher::prepare(std::size_t count, std::size_t bytes) {
    if (count == 0) return;
    // Untouched capacity costs no resident memory; regrowing costs copies.
    arena_.reserve(bytes);
    ends_.reserve(count);
    // At most half full, so a probe rarely looks past its first slot.
    std::size_t capacity = 8;
    while (capacity < 2 * count) capacity *= 2;
    slots_.assign(capacity, 0);
}

void HostMatcher::addAll(std::span<const std::string_view> hosts) {
    // Names are normalised and hashed a batch at a time with their slots
    // fetched ahead: the index is far larger than the caches, and waiting
    // for each slot in turn would be most of the cost of a large set.
    struct Pending {
        std::size_t begin;
        std::size_t end;
        std::uint64_t hash;
    };
    constexpr std::size_t batchSize = 16;
    std::array<Pending, batchSize> batch{};
    if (hosts.empty()) return;
    // A full index would never end a probe.
    if (2 * (ends_.size() + hosts.size()) > slots_.size()) throw std::logic_error("More hosts than prepared for.");
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t first = 0; first < hosts.size(); first += batchSize) {
        const std::size_t count = std::min(batchSize, hosts.size() - first);
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t begin = arena_.size();
            appendNormalized(arena_, hosts[first + j]);
            const std::uint64_t hash = hashOf(std::string_view(arena_).substr(begin));
            batch[j] = Pending{begin, arena_.size(), hash};
            __builtin_prefetch(&slots_[hash & mask]);
        }
        std::size_t kept = batch[0].begin;
        for (std::size_t j = 0; j < count; ++j) {
            const std::string_view name = std::string_view(arena_).substr(batch[j].begin, batch[j].end - batch[j].begin);
            const std::size_t slot = slotOf(name, batch[j].hash);
            if (slots_[slot] != 0) continue;  // a repeat
            // A repeat earlier in the batch left a gap: close it. Only
            // bytes before this name move, so the names after it stay.
            if (kept != batch[j].begin) std::memmove(arena_.data() + kept, name.data(), name.size());
            kept += name.size();
            if (kept > std::numeric_limits<std::uint32_t>::max()) {
                throw std::length_error("The list of blocked hosts is too large to match.");
            }
            ends_.push_back(static_cast<std::uint32_t>(kept));
            slots_[slot] = (batch[j].hash & ~lowerHalf) | ends_.size();
        }
        arena_.resize(kept);
    }
}

std::size_t HostMatcher::slotOf(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t tag = hash & ~lowerHalf;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = slots_[i];
        if (slot == 0) return i;
        if ((slot & ~lowerHalf) == tag && entry(static_cast<std::uint32_t>((slot & lowerHalf) - 1)) == name) return i;
    }
}

std::string_view HostMatcher::entry(std::uint32_t index) const {
    const std::uint32_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(arena_).substr(begin, ends_[index] - begin);
}

bool HostMatcher::contains(std::string_view name) const { return slots_[slotOf(name, hashOf(name))] != 0; }

std::unordered_set<std::string> HostMatcher::domains() const {
    std::unordered_set<std::string> copy;
    copy.reserve(ends_.size());
    for (std::uint32_t i = 0; i < ends_.size(); ++i) copy.emplace(entry(i));
    return copy;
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
    if (empty()) return std::nullopt;
    // Most hosts are plain ASCII: normalised on the stack, so that a flow
    // that matches nothing allocates nothing.
    std::array<char, maxHostLength> buffer;
    std::string slowForm;
    std::string_view rest;
    std::optional<std::size_t> length;
    if (host.size() <= maxHostLength) length = asciiFormInto(buffer.data(), host);
    if (length) {
        rest = std::string_view(buffer.data(), *length);
    } else {
        slowForm = normalizedHost(host);
        rest = slowForm;
    }
    // Test the host, then each parent domain: the first hit is the longest entry.
    while (!rest.empty()) {
        if (contains(rest)) return std::string(rest);
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(dot + 1);
    }
    return std::nullopt;
}

}  // namespace kestrand
