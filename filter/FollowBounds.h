#pragma once
// How far the filter follows one flow, all from one figure: the farthest
// byte from a reading's first byte that either reader asks for. Raising a
// reader's bound raises the rest with it: the bytes a flow keeps (the
// reassembly's window) and how far from a reading's first byte a segment
// still counts as the same connection's. The checks below hold the
// figures together at compile time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "filter/HttpHost.h"
#include "filter/TlsServerName.h"

namespace kestrand {

struct FollowBounds {
    // The readers' largest bound: no reading asks for a byte past it.
    static constexpr std::size_t reading = std::max(tlsReadLimit, httpReadLimit);
    // Bytes a flow keeps: one whole reading from its first byte.
    static constexpr std::size_t keptPerFlow = reading;
    // A segment that starts anywhere in the reading is the connection's;
    // one further ahead belongs to another connection over the address
    // pair.
    static constexpr std::uint32_t sameConnectionAhead = static_cast<std::uint32_t>(reading);
    // Behind the reading's first byte: a copy sent again of the reading
    // before it, which a readOn let go.
    static constexpr std::uint32_t sameConnectionBehind = static_cast<std::uint32_t>(reading);
    // Bytes kept by all flows together. Past it the owner that keeps the
    // most gives up its flows first (RoomPolicy), so the figure only bounds
    // memory; it must still hold readingsHeldAtOnce whole readings, so
    // that as many clients can each send the longest hello at once.
    static constexpr std::size_t keptAllFlows = std::size_t{64} * 1024 * 1024;
    static constexpr std::size_t readingsHeldAtOnce = 64;
};

static_assert(FollowBounds::reading >= tlsReadLimit && FollowBounds::reading >= httpReadLimit,
              "no reader may ask for more than a flow keeps");
static_assert(FollowBounds::keptPerFlow >= FollowBounds::reading);
static_assert(FollowBounds::keptAllFlows >= FollowBounds::readingsHeldAtOnce * FollowBounds::keptPerFlow,
              "raise the total with the readers' bound");
static_assert(FollowBounds::sameConnectionAhead >= FollowBounds::keptPerFlow,
              "every byte a reading asks for lies within the same connection");
static_assert(FollowBounds::sameConnectionBehind >= FollowBounds::keptPerFlow,
              "a reading let go and sent again is still the same connection's");
// Ahead and behind are told apart by unsigned sequence arithmetic: both
// together must leave most of the sequence space to other connections.
static_assert(std::uint64_t{FollowBounds::sameConnectionAhead} + FollowBounds::sameConnectionBehind <
                  std::uint64_t{std::numeric_limits<std::uint32_t>::max()} / 4,
              "a reading must stay far below the sequence space");

}  // namespace kestrand
