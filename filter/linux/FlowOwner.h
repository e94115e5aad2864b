#pragma once
// Whom a flow is counted against when a bound of the flow table is
// shared out: the account of the local program that opened it, or, for a
// flow this machine forwards (no local socket), the address it comes
// from. One account or one routed host can then fill only its own share.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "filter/linux/FlowKey.h"

namespace kestrand {

struct FlowOwner {
    std::optional<std::uint32_t> uid;
    // The source address when there is no account; zero otherwise.
    IpFamily family = IpFamily::v4;
    std::array<std::uint8_t, 16> address{};

    // The packet's account when it carries one, else its source address.
    static FlowOwner of(std::optional<std::uint32_t> uid, const FlowKey& key);

    friend auto operator<=>(const FlowOwner&, const FlowOwner&) = default;
    friend bool operator==(const FlowOwner&, const FlowOwner&) = default;
};

struct FlowOwnerHash {
    std::size_t operator()(const FlowOwner& owner) const noexcept;
};

}  // namespace kestrand
