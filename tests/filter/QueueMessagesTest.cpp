/*
 * Checks both directions of the netfilter queue's netlink messages against libmnl and the kernel's
 * own headers. For reading, helpers build datagrams byte by byte as the kernel would and
 * QueueMessages::read takes them apart into packets, acknowledgements and errors. For writing, the
 * bytes QueueMessages produces are walked attribute by attribute and compared with what was asked
 * for. Numbers in the queue's attributes are big-endian, while the netlink header and attribute
 * lengths are in host order, so the helpers convert the former only.
 */
#include "filter/linux/QueueMessages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter/nfnetlink.h>

extern "C" {
#include <libnetfilter_queue/libnetfilter_queue.h>
}

#include <cerrno>
#include <map>
#include <optional>
#include <vector>

namespace kestrand {
namespace {

using Buffer = std::vector<std::uint8_t>;

// What packetMessage puts into one message. An empty optional leaves its attribute out altogether,
// which is not the same as sending a zero.
struct PacketFields {
    std::uint32_t id = 7;
    std::uint16_t hardwareProtocol = 0x0800;
    std::optional<std::uint32_t> mark;
    std::optional<std::uint32_t> conntrack;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> inInterface;
    Buffer payload = {0x45, 0, 0, 20};
    bool withHeader = true;
};

// A packet message as the kernel sends it.
Buffer packetMessage(const PacketFields& f) {
    // The libmnl put calls used here write in place without checking for room, so the buffer
    // starts at full size and is cut to nlmsg_len at the end.
    Buffer buffer(MNL_SOCKET_BUFFER_SIZE, 0);
    nlmsghdr* header = mnl_nlmsg_put_header(buffer.data());
    // The type holds the subsystem in its high byte and the message within that subsystem in its
    // low byte.
    header->nlmsg_type = (NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET;
    auto* generic = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(nfgenmsg)));
    generic->nfgen_family = AF_UNSPEC;
    if (f.withHeader) {
        nfqnl_msg_packet_hdr packetHeader{htonl(f.id), htons(f.hardwareProtocol), 3};
        mnl_attr_put(header, NFQA_PACKET_HDR, sizeof packetHeader, &packetHeader);
    }
    if (f.mark) mnl_attr_put_u32(header, NFQA_MARK, htonl(*f.mark));
    if (f.conntrack) mnl_attr_put_u32(header, NFQA_CT_INFO, htonl(*f.conntrack));
    if (f.uid) mnl_attr_put_u32(header, NFQA_UID, htonl(*f.uid));
    if (f.inInterface) mnl_attr_put_u32(header, NFQA_IFINDEX_INDEV, htonl(*f.inInterface));
    // Each attribute is padded to four bytes. With the default fields the message is 16 bytes of
    // netlink header, 4 of nfgenmsg, 12 for the packet header and 8 for the payload: 40 in all.
    mnl_attr_put(header, NFQA_PAYLOAD, f.payload.size(), f.payload.data());
    buffer.resize(header->nlmsg_len);
    return buffer;
}

// Netlink answers success and failure with the same message type, so an error of 0 is the
// acknowledgement. The caller passes a positive errno.
Buffer acknowledgement(std::uint32_t sequence, int error) {
    Buffer buffer(MNL_SOCKET_BUFFER_SIZE, 0);
    nlmsghdr* header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = NLMSG_ERROR;
    header->nlmsg_seq = sequence;
    auto* body = static_cast<nlmsgerr*>(mnl_nlmsg_put_extra_header(header, sizeof(nlmsgerr)));
    // Netlink carries the errno negated; the reader is expected to turn it back, so EBUSY goes in
    // and comes out positive.
    body->error = -error;
    buffer.resize(header->nlmsg_len);
    return buffer;
}

// Puts messages behind each other as in one datagram. The next header is looked for at a multiple
// of four, which the lengths of the messages built above already are.
Buffer joined(std::initializer_list<Buffer> parts) {
    Buffer out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(QueueMessages, ReadsAPacketWithItsMarkAndState) {
    PacketFields fields;
    // Four different bytes, so a missing byte swap shows: it would read as 0x04030201.
    fields.id = 0x01020304;
    fields.mark = 0x0f000042;
    fields.conntrack = 2;
    fields.uid = 65534;
    auto datagram = packetMessage(fields);
    auto received = QueueMessages::read(datagram);
    ASSERT_EQ(received.packets.size(), 1u);
    EXPECT_TRUE(received.errors.empty());
    const auto& packet = received.packets[0];
    EXPECT_EQ(packet.id, 0x01020304u);
    EXPECT_EQ(packet.hardwareProtocol, 0x0800);
    EXPECT_EQ(packet.mark, 0x0f000042u);
    EXPECT_EQ(packet.conntrack, 2u);
    EXPECT_EQ(packet.uid, 65534u);
    EXPECT_FALSE(packet.inInterface);  // a local program's packet came in through none
    EXPECT_EQ(Buffer(packet.bytes.begin(), packet.bytes.end()), fields.payload);
}

// What the flow table counts a forwarded flow against: the interface, as
// the kernel names it (big-endian like every number of the queue's).
TEST(QueueMessages, AForwardedPacketNamesTheInterfaceItCameInThrough) {
    PacketFields fields;
    fields.inInterface = 0x00010203;
    auto datagram = packetMessage(fields);
    auto received = QueueMessages::read(datagram);
    ASSERT_EQ(received.packets.size(), 1u);
    EXPECT_TRUE(received.errors.empty());
    EXPECT_EQ(received.packets[0].inInterface, 0x00010203u);
    EXPECT_FALSE(received.packets[0].uid);  // a forwarded packet has no socket
}

// The kernel leaves the mark attribute out when the mark is zero, so its absence has a value. A
// missing state or user has none and stays empty.
TEST(QueueMessages, AMissingMarkReadsAsZero) {
    auto datagram = packetMessage(PacketFields{});
    auto received = QueueMessages::read(datagram);
    ASSERT_EQ(received.packets.size(), 1u);
    EXPECT_EQ(received.packets[0].mark, 0u);
    EXPECT_FALSE(received.packets[0].conntrack);
    EXPECT_FALSE(received.packets[0].uid);  // a forwarded packet has no socket
}

TEST(QueueMessages, ReadsAcknowledgementsAndRefusals) {
    auto datagram = joined({acknowledgement(41, 0), acknowledgement(42, EBUSY)});
    auto received = QueueMessages::read(datagram);
    ASSERT_EQ(received.acknowledgements.size(), 2u);
    EXPECT_EQ(received.acknowledgements[0].sequence, 41u);
    EXPECT_EQ(received.acknowledgements[0].error, 0);
    EXPECT_EQ(received.acknowledgements[1].sequence, 42u);
    EXPECT_EQ(received.acknowledgements[1].error, EBUSY);
}

TEST(QueueMessages, ABrokenMessageIsAnErrorAndTheRestIsStillRead) {
    PacketFields noHeader;
    noHeader.withHeader = false;
    PacketFields good;
    good.id = 9;
    // The broken message comes first and is 28 bytes long, so the good one is found only if the
    // reader steps over it by its length and goes on.
    auto datagram = joined({packetMessage(noHeader), packetMessage(good)});
    auto received = QueueMessages::read(datagram);
    ASSERT_EQ(received.packets.size(), 1u);
    EXPECT_EQ(received.packets[0].id, 9u);
    ASSERT_EQ(received.errors.size(), 1u);
    EXPECT_EQ(received.errors[0], "A queue message has no packet header.");
}

TEST(QueueMessages, CutOffAndForeignBytesAreErrors) {
    auto whole = packetMessage(PacketFields{});
    Buffer cut(whole.begin(), whole.begin() + 10);  // less than a netlink header
    auto received = QueueMessages::read(cut);
    EXPECT_TRUE(received.packets.empty());
    EXPECT_EQ(received.errors.size(), 1u);

    // An attribute that claims more bytes than the message has.
    Buffer lying = whole;
    // The first attribute, the packet header, starts at byte 20, behind the two fixed headers.
    // Just 20 bytes are left from there, far fewer than the 16384 it now claims.
    auto* attribute = reinterpret_cast<nlattr*>(lying.data() + sizeof(nlmsghdr) + sizeof(nfgenmsg));
    attribute->nla_len = 0x4000;
    received = QueueMessages::read(lying);
    EXPECT_TRUE(received.packets.empty());
    EXPECT_EQ(received.errors.size(), 1u);

    Buffer foreign = whole;
    // Only the type changes, to one of connection tracking's. The body is still a well-formed
    // packet message, so the type alone must get it refused.
    reinterpret_cast<nlmsghdr*>(foreign.data())->nlmsg_type = (NFNL_SUBSYS_CTNETLINK << 8) | 1;
    received = QueueMessages::read(foreign);
    EXPECT_TRUE(received.packets.empty());
    EXPECT_EQ(received.errors.size(), 1u);
}

// Calls `each` with every attribute of a queue message.
template <typename Each>
void forEachAttribute(const nlmsghdr* header, Each each) {
    auto* tail = static_cast<const char*>(mnl_nlmsg_get_payload_tail(header));
    // The bytes left are measured anew for each attribute, so the walk ends at the tail, or
    // earlier at an attribute that would reach past it.
    for (auto* a = static_cast<const nlattr*>(mnl_nlmsg_get_payload_offset(header, sizeof(nfgenmsg)));
         mnl_attr_ok(a, static_cast<int>(tail - reinterpret_cast<const char*>(a))); a = mnl_attr_next(a))
        each(a);
}

// One verdict message in host byte order. An empty mark means that the message had no mark
// attribute.
struct ReadVerdict {
    std::uint16_t queue;
    std::uint32_t id;
    std::uint32_t verdict;
    std::optional<std::uint32_t> mark;
};

// Takes a datagram of verdict messages apart, in order. Its expectations don't stop the walk, so a
// wrong type is reported and the remaining messages are still read.
std::vector<ReadVerdict> readVerdicts(const Buffer& datagram) {
    std::vector<ReadVerdict> out;
    int remaining = static_cast<int>(datagram.size());
    auto* header = reinterpret_cast<const nlmsghdr*>(datagram.data());
    while (mnl_nlmsg_ok(header, remaining)) {
        EXPECT_EQ(header->nlmsg_type, (NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_VERDICT);
        // The queue's number is not an attribute: it travels in the generic header's res_id,
        // big-endian.
        auto* generic = static_cast<const nfgenmsg*>(mnl_nlmsg_get_payload(header));
        ReadVerdict v{ntohs(generic->res_id), 0, 0, std::nullopt};
        forEachAttribute(header, [&v](const nlattr* attribute) {
            if (mnl_attr_get_type(attribute) == NFQA_VERDICT_HDR) {
                auto* body = static_cast<const nfqnl_msg_verdict_hdr*>(mnl_attr_get_payload(attribute));
                v.id = ntohl(body->id);
                v.verdict = ntohl(body->verdict);
            } else if (mnl_attr_get_type(attribute) == NFQA_MARK) {
                v.mark = ntohl(mnl_attr_get_u32(attribute));
            }
        });
        out.push_back(v);
        header = mnl_nlmsg_next(header, &remaining);
    }
    // Bytes left over would mean a message with a wrong length, or something behind the last one
    // that is no message.
    EXPECT_EQ(remaining, 0);
    return out;
}

TEST(QueueMessages, WritesOneVerdictPerPacketWithItsMark) {
    std::vector<PacketVerdict> verdicts = {PacketVerdict::accept(1, 0x01000000), PacketVerdict::drop(2),
                                           PacketVerdict::accept(3, 0xf2000000)};
    auto read = readVerdicts(QueueMessages::verdicts(7421, verdicts));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].queue, 7421);
    EXPECT_EQ(read[0].id, 1u);
    EXPECT_EQ(read[0].verdict, QueueMessages::acceptVerdict);
    EXPECT_EQ(read[0].mark, 0x01000000u);
    EXPECT_EQ(read[1].id, 2u);
    EXPECT_EQ(read[1].verdict, QueueMessages::dropVerdict);
    // A drop carries no mark attribute at all, not one of zero.
    EXPECT_FALSE(read[1].mark);
    EXPECT_EQ(read[2].mark, 0xf2000000u);
}

// The configuration attributes of one request, by type.
std::map<int, const nlattr*> configAttributes(const Buffer& message, const nlmsghdr*& header) {
    header = reinterpret_cast<const nlmsghdr*>(message.data());
    std::map<int, const nlattr*> out;
    forEachAttribute(header, [&out](const nlattr* attribute) { out[mnl_attr_get_type(attribute)] = attribute; });
    return out;
}

TEST(QueueMessages, ConfigurationRequestsAskForAnAcknowledgement) {
    const nlmsghdr* header = nullptr;
    auto bind = QueueMessages::bind(12, 99);
    auto attributes = configAttributes(bind, header);
    EXPECT_EQ(header->nlmsg_type, (NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_CONFIG);
    EXPECT_TRUE(header->nlmsg_flags & NLM_F_ACK);
    EXPECT_EQ(header->nlmsg_seq, 99u);
    ASSERT_TRUE(attributes.count(NFQA_CFG_CMD));
    auto* command = static_cast<const nfqnl_msg_config_cmd*>(mnl_attr_get_payload(attributes[NFQA_CFG_CMD]));
    EXPECT_EQ(command->command, NFQNL_CFG_CMD_BIND);

    auto flags = QueueMessages::flags(12, 100, QueueMessages::failOpen | QueueMessages::wholeOffloadPackets);
    attributes = configAttributes(flags, header);
    EXPECT_TRUE(header->nlmsg_flags & NLM_F_ACK);
    ASSERT_TRUE(attributes.count(NFQA_CFG_FLAGS) && attributes.count(NFQA_CFG_MASK));
    // The mask says which flags the request changes and the other attribute gives their values.
    // Both are 1 | 4 = 5, so these two are switched on and the others are left as they are.
    EXPECT_EQ(ntohl(mnl_attr_get_u32(attributes[NFQA_CFG_FLAGS])), 5u);
    EXPECT_EQ(ntohl(mnl_attr_get_u32(attributes[NFQA_CFG_MASK])), 5u);

    auto copy = QueueMessages::copyPackets(12, 101, 0xffff);
    attributes = configAttributes(copy, header);
    ASSERT_TRUE(attributes.count(NFQA_CFG_PARAMS));
    auto* params = static_cast<const nfqnl_msg_config_params*>(mnl_attr_get_payload(attributes[NFQA_CFG_PARAMS]));
    // The mode is a single byte and needs no swap, unlike the range, which asks for up to 65535
    // bytes of each packet.
    EXPECT_EQ(params->copy_mode, NFQNL_COPY_PACKET);
    EXPECT_EQ(ntohl(params->copy_range), 0xffffu);
}

}  // namespace
}  // namespace kestrand
