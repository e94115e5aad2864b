/*
 * Turns conntrack's netlink messages into flow keys by opening their nested attributes level by
 * level. The family and the top-level attributes come first, then a tuple's address and protocol
 * nests, then the fields in them; a failure at any level gives false or no key. The attribute
 * tables point into the message, so they hold only as long as its buffer does. A reply tuple can
 * be read backwards, so that both directions of an untranslated connection give the same key.
 */
#include "filter/linux/ConntrackMessages.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter/nfnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace kestrand {

namespace {

// The attributes of one nesting level, by type; unknown types are left out.
template <std::size_t N>
bool parseLevel(const nlattr* nest, std::array<const nlattr*, N>& out) {
    // Slots of absent attributes stay null, which is what the callers test for.
    out.fill(nullptr);
    auto keep = [](const nlattr* attribute, void* data) -> int {
        auto& table = *static_cast<std::array<const nlattr*, N>*>(data);
        auto type = mnl_attr_get_type(attribute);
        if (type < N) table[type] = attribute;
        return MNL_CB_OK;
    };
    return mnl_attr_parse_nested(nest, keep, &out) >= 0;
}

// A null attribute counts as not fitting, so a table slot can be passed in unchecked.
bool fits(const nlattr* attribute, mnl_attr_data_type type) {
    return attribute && mnl_attr_validate(attribute, type) >= 0;
}

}  // namespace

bool ConntrackMessages::connection(const nlmsghdr* message, IpFamily& family, Attributes& top) {
    top.fill(nullptr);
    if (message->nlmsg_len < mnl_nlmsg_size(sizeof(nfgenmsg))) return false;
    const auto* header = static_cast<const nfgenmsg*>(mnl_nlmsg_get_payload(message));
    if (header->nfgen_family == AF_INET)
        family = IpFamily::v4;
    else if (header->nfgen_family == AF_INET6)
        family = IpFamily::v6;
    else
        return false;
    auto keep = [](const nlattr* attribute, void* table) -> int {
        auto type = mnl_attr_get_type(attribute);
        if (type <= CTA_MAX) (*static_cast<Attributes*>(table))[type] = attribute;
        return MNL_CB_OK;
    };
    return mnl_attr_parse(message, sizeof(nfgenmsg), keep, &top) >= 0;
}

std::optional<FlowKey> ConntrackMessages::key(const nlattr* tuple, IpFamily family, bool reversed) {
    if (!tuple) return std::nullopt;
    std::array<const nlattr*, CTA_TUPLE_MAX + 1> parts{};
    std::array<const nlattr*, CTA_IP_MAX + 1> ip{};
    std::array<const nlattr*, CTA_PROTO_MAX + 1> proto{};
    if (!parseLevel(tuple, parts) || !parts[CTA_TUPLE_IP] || !parts[CTA_TUPLE_PROTO]) return std::nullopt;
    if (!parseLevel(parts[CTA_TUPLE_IP], ip) || !parseLevel(parts[CTA_TUPLE_PROTO], proto)) return std::nullopt;
    const bool v4 = family == IpFamily::v4;
    const nlattr* source = ip[v4 ? CTA_IP_V4_SRC : CTA_IP_V6_SRC];
    const nlattr* destination = ip[v4 ? CTA_IP_V4_DST : CTA_IP_V6_DST];
    FlowKey key;
    key.family = family;
    const std::size_t length = key.addressLength();
    // The address length must match exactly, since it is the number of bytes copied below. A
    // protocol without ports, such as ICMP, fails here and gives no key.
    if (!source || !destination || mnl_attr_get_payload_len(source) != length ||
        mnl_attr_get_payload_len(destination) != length || !fits(proto[CTA_PROTO_NUM], MNL_TYPE_U8) ||
        !fits(proto[CTA_PROTO_SRC_PORT], MNL_TYPE_U16) || !fits(proto[CTA_PROTO_DST_PORT], MNL_TYPE_U16))
        return std::nullopt;
    key.protocol = mnl_attr_get_u8(proto[CTA_PROTO_NUM]);
    // For a reply from port 443 to port 50000, `reversed` makes 50000 the local port and 443 the
    // remote one, as in the original direction.
    auto& local = reversed ? key.remoteAddress : key.localAddress;
    auto& remote = reversed ? key.localAddress : key.remoteAddress;
    std::memcpy(local.data(), mnl_attr_get_payload(source), length);
    std::memcpy(remote.data(), mnl_attr_get_payload(destination), length);
    std::uint16_t sourcePort = ntohs(mnl_attr_get_u16(proto[CTA_PROTO_SRC_PORT]));
    std::uint16_t destinationPort = ntohs(mnl_attr_get_u16(proto[CTA_PROTO_DST_PORT]));
    key.localPort = reversed ? destinationPort : sourcePort;
    key.remotePort = reversed ? sourcePort : destinationPort;
    return key;
}

std::optional<FlowKey> ConntrackMessages::original(const nlmsghdr* message) {
    IpFamily family;
    Attributes top;
    if (!connection(message, family, top)) return std::nullopt;
    return key(top[CTA_TUPLE_ORIG], family, false);
}

}  // namespace kestrand
