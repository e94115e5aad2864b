#pragma once
// Reading what conntrack's netlink interface says of a connection: its
// family, its attributes, and its tuples as the queue sees its packets.
// The connection table's events, its list and its answer to a look-up
// (ConntrackNetlink) all hold the same nests. Every attribute is checked
// for its size before it is read; a tuple that is missing or damaged gives
// no key. Pure.

#include <array>
#include <optional>

#include <linux/netfilter/nfnetlink_conntrack.h>

#include "filter/linux/FlowKey.h"

struct nlattr;
struct nlmsghdr;

namespace kestrand {

class ConntrackMessages {
public:
    using Attributes = std::array<const nlattr*, CTA_MAX + 1>;

    // The connection of one message: its family and its top-level
    // attributes by type. False for another family, or a message that is
    // too short or does not parse.
    static bool connection(const nlmsghdr* message, IpFamily& family, Attributes& top);
    // A tuple nest (CTA_TUPLE_ORIG or CTA_TUPLE_REPLY) of `family` as a
    // flow's key: its source is the local end, or the remote one when
    // `reversed` (a reply tuple).
    static std::optional<FlowKey> key(const nlattr* tuple, IpFamily family, bool reversed);
    // The original direction of the connection that one message describes.
    static std::optional<FlowKey> original(const nlmsghdr* message);
};

}  // namespace kestrand
