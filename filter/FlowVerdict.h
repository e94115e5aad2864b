#pragma once
// The answer for one flow: let it through, drop it, or show more of its
// first outbound bytes before deciding.

#include <cstddef>

namespace kestrand {

struct FlowVerdict {
    enum class Kind { allow, drop, needMoreBytes };

    Kind kind = Kind::allow;
    // With needMoreBytes: how many outbound bytes, counted from the flow's
    // first byte, to offer next time. Zero otherwise.
    std::size_t byteCount = 0;

    static constexpr FlowVerdict allow() { return FlowVerdict{Kind::allow, 0}; }
    static constexpr FlowVerdict drop() { return FlowVerdict{Kind::drop, 0}; }
    static constexpr FlowVerdict needMoreBytes(std::size_t n) { return FlowVerdict{Kind::needMoreBytes, n}; }

    friend constexpr bool operator==(const FlowVerdict&, const FlowVerdict&) = default;
};

}  // namespace kestrand
