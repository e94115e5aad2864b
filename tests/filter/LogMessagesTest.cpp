/*
 * Checks LogMessages in both directions: reading datagrams of the kernel's packet log, and
 * building the requests that configure a log group. The read tests build netlink messages with
 * libmnl, join them into one datagram and look at the packets, errors, acknowledgements and loss
 * flag that come back. A Sequence object carries the expected number from one read to the next, so
 * a test that spans datagrams must pass the same one each time. Damaged messages are made by
 * changing bytes of good ones.
 */
#include "filter/linux/LogMessages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_log.h>

#include <optional>
#include <vector>

namespace kestrand {
namespace {

using LogBuffer = std::vector<std::uint8_t>;

// The defaults give a well-formed copy of an IPv6 packet with number 0. An empty optional leaves
// its attribute out of the message altogether, which is not the same as sending a zero.
struct CopyFields {
    std::uint16_t hardwareProtocol = 0x86dd;
    std::optional<std::uint32_t> mark;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> sequence = 0;
    LogBuffer payload = {0x60, 0, 0, 0};
    bool withHeader = true;
    // A mark attribute of two bytes, as no kernel sends.
    bool shortMark = false;
};

// A copy as the kernel's log sends it.
LogBuffer copyMessage(const CopyFields& f) {
    // libmnl's put calls used below do not check for room, so header, attributes and payload
    // together must fit in this buffer. The zero fill also keeps padding bytes defined.
    LogBuffer buffer(MNL_SOCKET_BUFFER_SIZE, 0);
    nlmsghdr* header = mnl_nlmsg_put_header(buffer.data());
    // Netfilter message types carry the subsystem in the high byte and the message within it in
    // the low byte.
    header->nlmsg_type = (NFNL_SUBSYS_ULOG << 8) | NFULNL_MSG_PACKET;
    auto* generic = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(nfgenmsg)));
    generic->nfgen_family = AF_INET6;
    generic->res_id = htons(7421);
    if (f.withHeader) {
        nfulnl_msg_packet_hdr packetHeader{htons(f.hardwareProtocol), 3, 0};
        mnl_attr_put(header, NFULA_PACKET_HDR, sizeof packetHeader, &packetHeader);
    }
    // Numbers inside these attributes travel in network byte order, unlike the netlink header's
    // own fields, which stay in host order.
    if (f.mark) mnl_attr_put_u32(header, NFULA_MARK, htonl(*f.mark));
    if (f.shortMark) mnl_attr_put_u16(header, NFULA_MARK, 1);
    if (f.uid) mnl_attr_put_u32(header, NFULA_UID, htonl(*f.uid));
    mnl_attr_put(header, NFULA_PAYLOAD, f.payload.size(), f.payload.data());
    if (f.sequence) mnl_attr_put_u32(header, NFULA_SEQ, htonl(*f.sequence));
    // Cuts the buffer to the message's real length. libmnl pads each attribute to four bytes, so
    // the length is a multiple of four and another message can follow directly in a joined
    // datagram.
    buffer.resize(header->nlmsg_len);
    return buffer;
}

LogBuffer copyNumbered(std::uint32_t sequence) {
    CopyFields fields;
    fields.sequence = sequence;
    return copyMessage(fields);
}

LogBuffer logJoined(std::initializer_list<LogBuffer> parts) {
    LogBuffer out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(LogMessages, ReadsACopyWithItsPacketMarkAndAccount) {
    CopyFields fields;
    fields.mark = 0x01000000;
    fields.uid = 65534;
    fields.payload = {0x60, 1, 2, 3, 4, 5};
    auto datagram = copyMessage(fields);
    LogMessages::Sequence sequence;
    auto received = LogMessages::read(datagram, sequence);
    ASSERT_EQ(received.packets.size(), 1u);
    EXPECT_TRUE(received.errors.empty());
    EXPECT_FALSE(received.lost);
    const auto& packet = received.packets[0];
    EXPECT_EQ(packet.hardwareProtocol, 0x86dd);
    EXPECT_EQ(packet.mark, 0x01000000u);
    EXPECT_EQ(packet.uid, 65534u);
    EXPECT_EQ(LogBuffer(packet.bytes.begin(), packet.bytes.end()), fields.payload);
    // The copy had number 0, so the one expected next is 1.
    EXPECT_EQ(sequence.next, 1u);
}

TEST(LogMessages, ACopyWithoutMarkOrAccountHasNeither) {
    CopyFields fields;
    auto datagram = copyMessage(fields);
    LogMessages::Sequence sequence;
    auto received = LogMessages::read(datagram, sequence);
    ASSERT_EQ(received.packets.size(), 1u);
    // A missing mark reads as 0, while a missing account stays empty, since 0 is a real account
    // number.
    EXPECT_EQ(received.packets[0].mark, 0u);
    EXPECT_FALSE(received.packets[0].uid);
}

TEST(LogMessages, AGapInTheSequenceNumbersIsALossAcrossDatagramsToo) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint32_t>> datagrams;
        std::vector<bool> lost;  // per datagram
    };
    // After a gap, counting goes on from the number seen. With {0, 1}, {3}, {4} the second
    // datagram expects 2 and reports a loss, then expects 4, so the third is in order. A repeated
    // 5 is a loss because 6 was expected. After 0xffffffff the expected number wraps to 0.
    const Case cases[] = {
        {"numbers in order", {{0, 1, 2}, {3}}, {false, false}},
        {"the first copy read may be any number", {{41}, {42, 43}}, {false, false}},
        {"one skipped inside a datagram", {{0, 2}}, {true}},
        {"one skipped between datagrams", {{0, 1}, {3}, {4}}, {false, true, false}},
        {"the number wraps", {{0xffffffff}, {0}}, {false, false}},
        {"a number seen again", {{5}, {5}}, {false, true}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, since an unused Sequence accepts any first number, but kept
        // over all datagrams of the case.
        LogMessages::Sequence sequence;
        for (std::size_t i = 0; i < c.datagrams.size(); ++i) {
            LogBuffer datagram;
            for (auto n : c.datagrams[i]) {
                auto one = copyNumbered(n);
                datagram.insert(datagram.end(), one.begin(), one.end());
            }
            auto received = LogMessages::read(datagram, sequence);
            EXPECT_EQ(received.packets.size(), c.datagrams[i].size()) << c.name;
            EXPECT_EQ(received.lost, c.lost[i]) << c.name << ", datagram " << i;
        }
    }
}

TEST(LogMessages, ADamagedCopyIsAnErrorAndALossAndTheRestIsStillRead) {
    CopyFields noHeader;
    noHeader.withHeader = false;
    CopyFields noSequence;
    noSequence.sequence = std::nullopt;
    CopyFields shortMark;
    shortMark.shortMark = true;
    struct Case {
        const char* name;
        LogBuffer damaged;
        bool copyKept;
    };
    LogBuffer cut = copyNumbered(1);
    // The header still states the full length, so the message now claims three bytes more than the
    // datagram holds.
    cut.resize(cut.size() - 3);
    LogBuffer lyingLength = copyNumbered(1);
    reinterpret_cast<nlmsghdr*>(lyingLength.data())->nlmsg_len = 1 << 20;
    LogBuffer badAttribute = copyNumbered(1);
    // The first attribute claims more bytes than its message holds.
    reinterpret_cast<nlattr*>(badAttribute.data() + NLMSG_HDRLEN + sizeof(nfgenmsg))->nla_len = 0xfff0;
    const Case cases[] = {
        {"no packet header", copyMessage(noHeader), false},
        {"a mark of two bytes", copyMessage(shortMark), false},
        {"an attribute longer than its message", badAttribute, false},
        {"no sequence number", copyMessage(noSequence), true},
    };
    for (const auto& c : cases) {
        LogMessages::Sequence sequence;
        // The damaged copy stands between two good ones, so the packet count shows whether reading
        // went on behind it.
        auto datagram = logJoined({copyNumbered(0), c.damaged, copyNumbered(2)});
        auto received = LogMessages::read(datagram, sequence);
        EXPECT_TRUE(received.lost) << c.name;
        EXPECT_EQ(received.packets.size(), c.copyKept ? 3u : 2u) << c.name;
        // A copy without a number is still a usable packet and gives no error, yet it counts as a
        // loss because its place in the order cannot be checked. The other cases lose the packet
        // and give an error.
        EXPECT_EQ(received.errors.empty(), c.copyKept) << c.name;
    }
    // These two have a message length that runs past the datagram, so no start of a next message
    // could be found behind them. They are therefore put last, and only the copy before them is
    // read.
    for (const auto& tail : {cut, lyingLength}) {
        LogMessages::Sequence sequence;
        auto received = LogMessages::read(logJoined({copyNumbered(0), tail}), sequence);
        EXPECT_TRUE(received.lost);
        EXPECT_EQ(received.packets.size(), 1u);
        EXPECT_EQ(received.errors.size(), 1u);
    }
}

TEST(LogMessages, AcknowledgementsAndOtherMessagesAreToldApart) {
    LogBuffer ack(MNL_SOCKET_BUFFER_SIZE, 0);
    nlmsghdr* header = mnl_nlmsg_put_header(ack.data());
    header->nlmsg_type = NLMSG_ERROR;
    header->nlmsg_seq = 99;
    // The kernel sends error numbers negated; the reader hands them out positive, as the check for
    // EBUSY below shows.
    static_cast<nlmsgerr*>(mnl_nlmsg_put_extra_header(header, sizeof(nlmsgerr)))->error = -EBUSY;
    ack.resize(header->nlmsg_len);
    LogBuffer queueMessage = copyNumbered(0);
    // The body stays that of a valid log copy, so only the subsystem in the type can make the
    // reader refuse it.
    reinterpret_cast<nlmsghdr*>(queueMessage.data())->nlmsg_type = (NFNL_SUBSYS_QUEUE << 8) | 0;
    LogMessages::Sequence sequence;
    auto received = LogMessages::read(logJoined({ack, queueMessage}), sequence);
    ASSERT_EQ(received.acknowledgements.size(), 1u);
    EXPECT_EQ(received.acknowledgements[0].sequence, 99u);
    EXPECT_EQ(received.acknowledgements[0].error, EBUSY);
    EXPECT_TRUE(received.packets.empty());
    EXPECT_EQ(received.errors.size(), 1u);
}

TEST(LogMessages, RequestsBindAndSetUpTheGroup) {
    struct Case {
        LogBuffer message;
        std::uint16_t attribute;
        LogBuffer body;
    };
    // Bodies are compared byte for byte in network order. The copy range 0xffff fills four bytes
    // as 0, 0, 0xff, 0xff, followed by the mode and one byte of padding; the threshold takes four
    // bytes and the flags two.
    const Case cases[] = {
        {LogMessages::bind(7421, 1), NFULA_CFG_CMD, {NFULNL_CFG_CMD_BIND}},
        {LogMessages::unbind(7421, 1), NFULA_CFG_CMD, {NFULNL_CFG_CMD_UNBIND}},
        {LogMessages::copyPackets(7421, 1, 0xffff), NFULA_CFG_MODE, {0, 0, 0xff, 0xff, NFULNL_COPY_PACKET, 0}},
        {LogMessages::threshold(7421, 1, 1), NFULA_CFG_QTHRESH, {0, 0, 0, 1}},
        {LogMessages::flags(7421, 1, LogMessages::sequenceNumbers), NFULA_CFG_FLAGS, {0, 1}},
    };
    for (const auto& c : cases) {
        auto* header = reinterpret_cast<const nlmsghdr*>(c.message.data());
        ASSERT_EQ(header->nlmsg_len, c.message.size());
        EXPECT_EQ(header->nlmsg_type, (NFNL_SUBSYS_ULOG << 8) | NFULNL_MSG_CONFIG);
        // The acknowledgement flag makes the kernel answer each request, also when it succeeds.
        EXPECT_EQ(header->nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
        auto* generic = static_cast<const nfgenmsg*>(mnl_nlmsg_get_payload(header));
        EXPECT_EQ(ntohs(generic->res_id), 7421);
        // The first attribute follows the netlink header and the aligned netfilter header; it is
        // the only one looked at.
        auto* attribute = reinterpret_cast<const nlattr*>(c.message.data() + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(nfgenmsg)));
        EXPECT_EQ(attribute->nla_type, c.attribute);
        auto* body = static_cast<const std::uint8_t*>(mnl_attr_get_payload(attribute));
        EXPECT_EQ(LogBuffer(body, body + mnl_attr_get_payload_len(attribute)), c.body);
    }
}

}  // namespace
}  // namespace kestrand
