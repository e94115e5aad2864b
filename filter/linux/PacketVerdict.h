#pragma once
// What the filter tells the kernel about one queued packet: let it go on
// (with the mark to carry, which the ruleset acts on), or drop it.

#include <cstdint>
#include <optional>

namespace kestrand {

struct PacketVerdict {
    enum class Kind { accept, drop };

    std::uint32_t packetID = 0;
    Kind kind = Kind::accept;
    // The whole new packet mark; none leaves the mark as it is.
    std::optional<std::uint32_t> mark;

    static PacketVerdict accept(std::uint32_t id, std::uint32_t mark) { return PacketVerdict{id, Kind::accept, mark}; }
    static PacketVerdict drop(std::uint32_t id) { return PacketVerdict{id, Kind::drop, std::nullopt}; }

    friend bool operator==(const PacketVerdict&, const PacketVerdict&) = default;
};

}  // namespace kestrand
