/*
 * Builds conntrack netlink messages with libmnl and checks which flow key is read back from them.
 * Fixed tuples go through a message builder that nests addresses and ports as attributes; helpers
 * either change a tuple before it is written or damage the finished bytes. Each table case pairs
 * such a message with the key expected, or with none where it must be refused. A further test
 * reads a reply tuple with its ends swapped. Ports are in network order in the messages, in host
 * order in the expected keys.
 */
#include "filter/linux/ConntrackMessages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter/nfnetlink.h>
#include <sys/socket.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/filter/PacketSupport.h"

namespace kestrand {
namespace {

using ConntrackBytes = std::vector<std::uint8_t>;

// One tuple as conntrack writes it: the addresses and ports its packets
// carry, in the message's family unless told otherwise.
struct TupleFields {
    std::string source;
    std::string destination;
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::uint8_t protocol = IPPROTO_TCP;
    // Damage: an address one byte short, a port of one byte, no protocol.
    bool shortAddress = false;
    bool shortPort = false;
    bool noProtocol = false;
};

void writeTuple(nlmsghdr* message, std::uint16_t type, const TupleFields& t) {
    // The text of the source address picks the attribute types, not the message's family, so a
    // case can put IPv6 addresses into a message that says IPv4.
    const bool v4 = t.source.find(':') == std::string::npos;
    std::uint8_t source[16] = {};
    std::uint8_t destination[16] = {};
    inet_pton(v4 ? AF_INET : AF_INET6, t.source.c_str(), source);
    inet_pton(v4 ? AF_INET : AF_INET6, t.destination.c_str(), destination);
    // A short address is 3 or 15 bytes by its attribute length. libmnl pads the payload to four
    // bytes, so the attributes after it stay aligned and only this one is wrong.
    const std::size_t length = (v4 ? 4 : 16) - (t.shortAddress ? 1 : 0);
    nlattr* tuple = mnl_attr_nest_start(message, type);
    nlattr* ip = mnl_attr_nest_start(message, CTA_TUPLE_IP);
    mnl_attr_put(message, v4 ? CTA_IP_V4_SRC : CTA_IP_V6_SRC, length, source);
    mnl_attr_put(message, v4 ? CTA_IP_V4_DST : CTA_IP_V6_DST, length, destination);
    // Ending a nest sets its length from the message's current end, so this must come before the
    // protocol nest starts; otherwise the ports would count as part of the addresses.
    mnl_attr_nest_end(message, ip);
    nlattr* proto = mnl_attr_nest_start(message, CTA_TUPLE_PROTO);
    if (!t.noProtocol) mnl_attr_put_u8(message, CTA_PROTO_NUM, t.protocol);
    if (t.shortPort)
        mnl_attr_put_u8(message, CTA_PROTO_SRC_PORT, 1);
    else
        mnl_attr_put_u16(message, CTA_PROTO_SRC_PORT, htons(t.sourcePort));
    // Stays well formed even when the source port is short, so that a case has one defect only.
    mnl_attr_put_u16(message, CTA_PROTO_DST_PORT, htons(t.destinationPort));
    mnl_attr_nest_end(message, proto);
    mnl_attr_nest_end(message, tuple);
}

// A connection as the kernel answers a look-up: the original and reply
// tuples (either left out when not given), a mark after them.
ConntrackBytes connectionMessage(std::uint8_t family, const std::optional<TupleFields>& original,
                         const std::optional<TupleFields>& reply) {
    ConntrackBytes buffer(MNL_SOCKET_BUFFER_SIZE, 0);
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    // The subsystem goes in the high byte and the message kind in the low one, as nfnetlink
    // expects.
    message->nlmsg_type = (NFNL_SUBSYS_CTNETLINK << 8) | IPCTNL_MSG_CT_NEW;
    auto* generic = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(nfgenmsg)));
    generic->nfgen_family = family;
    generic->version = NFNETLINK_V0;
    if (original) writeTuple(message, CTA_TUPLE_ORIG, *original);
    if (reply) writeTuple(message, CTA_TUPLE_REPLY, *reply);
    mnl_attr_put_u32(message, CTA_MARK, htonl(0x05000000));
    // Drops the unused rest of the buffer, so the vector ends where nlmsg_len says: 132 bytes for
    // IPv4 with both tuples, 180 for IPv6.
    buffer.resize(message->nlmsg_len);
    return buffer;
}

// A local program's connection to 192.0.2.1 port 8443, which nat OUTPUT
// sent on to 198.51.100.7 port 443: its reply comes from there.
const TupleFields sentV4{"192.0.2.1", "192.0.2.1", 40000, 8443};
// Source and destination are swapped against the sent tuple, as a reply's are, and the source is
// the translated server rather than the address first dialled.
const TupleFields answeredV4{"198.51.100.7", "192.0.2.1", 443, 40000};
const TupleFields sentV6{"2001:db8::1", "2001:db8::1", 40000, 8443};
const TupleFields answeredV6{"2001:db8::7", "2001:db8::1", 443, 40000};

// The key expected from a tuple: its source as the local end, its destination as the remote one.
// An IPv4 address fills only the first four bytes of the key's array.
FlowKey connectionKey(IpFamily family, const char* local, std::uint16_t localPort, const char* remote,
              std::uint16_t remotePort) {
    FlowKey key;
    key.family = family;
    key.protocol = IPPROTO_TCP;
    inet_pton(family == IpFamily::v4 ? AF_INET : AF_INET6, local, key.localAddress.data());
    inet_pton(family == IpFamily::v4 ? AF_INET : AF_INET6, remote, key.remoteAddress.data());
    key.localPort = localPort;
    key.remotePort = remotePort;
    return key;
}

// Takes the tuple by value, so a change for one case leaves the shared constants as they are for
// the others.
TupleFields changedTuple(TupleFields t, const std::function<void(TupleFields&)>& change) {
    change(t);
    return t;
}

struct ConnectionCase {
    // Also becomes the end of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    ConntrackBytes message;
    std::optional<FlowKey> original;
};

// Found by GoogleTest when it prints a parameter, which keeps a failure from dumping the message's
// bytes.
void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

// Shortens the header's length along with the bytes, so the cut shows only in what follows the
// header. At 40 bytes an IPv4 message ends right after the destination address's attribute header,
// before its payload; at NLMSG_HDRLEN + 2 it ends inside the four bytes of nfgenmsg. The size must
// leave room for the netlink header.
ConntrackBytes cutMessage(ConntrackBytes message, std::size_t size) {
    message.resize(size);
    reinterpret_cast<nlmsghdr*>(message.data())->nlmsg_len = static_cast<std::uint32_t>(size);
    return message;
}

ConntrackBytes withOriginalClaimingMore(ConntrackBytes message) {
    // The original tuple is the first attribute after the headers.
    auto* tuple = reinterpret_cast<nlattr*>(message.data() + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(nfgenmsg)));
    // 65520 bytes, far past the message's end, while nlmsg_len stays right: a reader has to check
    // the attribute against the message.
    tuple->nla_len = 0xfff0;
    return message;
}

ConntrackBytes withInnerAddressesClaimingMore(ConntrackBytes message) {
    // The first address, inside the tuple's and the addresses' nests.
    auto* address = reinterpret_cast<nlattr*>(message.data() + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(nfgenmsg)) +
                                              2 * NLA_HDRLEN);
    // 512 bytes, where the nest around the two IPv6 addresses has 44 (4 + 2 * 20). The outer
    // lengths stay valid, so the error appears only once the nest itself is walked.
    address->nla_len = 0x200;
    return message;
}

class ConntrackMessagesCases : public testing::TestWithParam<ConnectionCase> {};

// The original direction of the connection a message describes, as a
// flow's key; none from a message that lacks it or is damaged anywhere
// on the way to it.
TEST_P(ConntrackMessagesCases, ReadTheOriginalDirection) {
    const auto& c = GetParam();
    const auto* message = reinterpret_cast<const nlmsghdr*>(c.message.data());
    EXPECT_EQ(ConntrackMessages::original(message), c.original);
}

INSTANTIATE_TEST_SUITE_P(
    ConntrackMessages, ConntrackMessagesCases,
    testing::Values(
        ConnectionCase{"Ipv4", connectionMessage(AF_INET, sentV4, answeredV4),
             connectionKey(IpFamily::v4, "192.0.2.1", 40000, "192.0.2.1", 8443)},
        ConnectionCase{"Ipv6", connectionMessage(AF_INET6, sentV6, answeredV6),
             connectionKey(IpFamily::v6, "2001:db8::1", 40000, "2001:db8::1", 8443)},
        ConnectionCase{"Ipv4WithoutTheReplyTuple", connectionMessage(AF_INET, sentV4, std::nullopt),
             connectionKey(IpFamily::v4, "192.0.2.1", 40000, "192.0.2.1", 8443)},
        ConnectionCase{"NoOriginalTuple", connectionMessage(AF_INET, std::nullopt, answeredV4), std::nullopt},
        ConnectionCase{"AnotherFamily", connectionMessage(AF_UNSPEC, sentV4, answeredV4), std::nullopt},
        ConnectionCase{"Ipv6AddressesInAnIpv4Message", connectionMessage(AF_INET, sentV6, answeredV6), std::nullopt},
        ConnectionCase{"Ipv4AddressesInAnIpv6Message", connectionMessage(AF_INET6, sentV4, answeredV4), std::nullopt},
        ConnectionCase{"AnAddressOneByteShort",
             connectionMessage(AF_INET, changedTuple(sentV4, [](auto& t) { t.shortAddress = true; }), answeredV4),
             std::nullopt},
        ConnectionCase{"APortOfOneByte",
             connectionMessage(AF_INET6, changedTuple(sentV6, [](auto& t) { t.shortPort = true; }), answeredV6),
             std::nullopt},
        ConnectionCase{"NoProtocol",
             connectionMessage(AF_INET, changedTuple(sentV4, [](auto& t) { t.noProtocol = true; }), answeredV4),
             std::nullopt},
        ConnectionCase{"TheOriginalTupleClaimingMoreThanTheMessage",
             withOriginalClaimingMore(connectionMessage(AF_INET, sentV4, answeredV4)), std::nullopt},
        ConnectionCase{"AnAddressClaimingMoreThanItsNest",
             withInnerAddressesClaimingMore(connectionMessage(AF_INET6, sentV6, answeredV6)), std::nullopt},
        ConnectionCase{"CutInsideTheOriginalTuple", cutMessage(connectionMessage(AF_INET, sentV4, answeredV4), 40), std::nullopt},
        ConnectionCase{"TooShortForItsHeader", cutMessage(connectionMessage(AF_INET, sentV4, answeredV4), NLMSG_HDRLEN + 2),
             std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply tuple read reversed names the flow as its client's packets
// would after translation: the server's own address as the remote end.
TEST(ConntrackMessages, AReplyTupleReadReversedNamesTheClientAsTheLocalEnd) {
    auto buffer = connectionMessage(AF_INET, sentV4, answeredV4);
    const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
    IpFamily family;
    ConntrackMessages::Attributes top;
    // An assertion that ends the test on failure, since family has no value until this call
    // succeeds.
    ASSERT_TRUE(ConntrackMessages::connection(message, family, top));
    EXPECT_EQ(family, IpFamily::v4);
    EXPECT_EQ(ConntrackMessages::key(top[CTA_TUPLE_REPLY], family, true),
              connectionKey(IpFamily::v4, "192.0.2.1", 40000, "198.51.100.7", 443));
}

}  // namespace
}  // namespace kestrand
