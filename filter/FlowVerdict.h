#pragma once
// The answer for one flow: let it through, drop it, or show more of its
// first outbound bytes before deciding; or, for a stream that carries one
// request after another (cleartext HTTP), let the first bytes through but
// read what follows them as if the flow started there.

#include <cstddef>

namespace kestrand {

struct FlowVerdict {
    enum class Kind { allow, drop, needMoreBytes, readOn };

    Kind kind = Kind::allow;
    // With needMoreBytes: how many outbound bytes, counted from the flow's
    // first byte, to offer next time. With readOn: how many bytes from the
    // first one are judged; the byte after them is the next first byte.
    // Zero otherwise.
    std::size_t byteCount = 0;

    static constexpr FlowVerdict allow() { return FlowVerdict{Kind::allow, 0}; }
    static constexpr FlowVerdict drop() { return FlowVerdict{Kind::drop, 0}; }
    static constexpr FlowVerdict needMoreBytes(std::size_t n) { return FlowVerdict{Kind::needMoreBytes, n}; }
    static constexpr FlowVerdict readOn(std::size_t n) { return FlowVerdict{Kind::readOn, n}; }

    friend constexpr bool operator==(const FlowVerdict&, const FlowVerdict&) = default;
};

}  // namespace kestrand
