/*
 * Turns a datagram from the kernel's packet queue into packets, acknowledgements and error texts,
 * and builds the requests and verdicts that go back. read() walks the datagram and hands each
 * whole message to readMessage(), which sorts it by type and leaves packets to readPacket(). The
 * four configuration requests share configRequest() and differ only in the attributes they add.
 * Nothing is kept between calls, so matching an acknowledgement to its request by sequence is left
 * to the caller.
 */
#include "filter/linux/QueueMessages.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>

extern "C" {
#include <libnetfilter_queue/libnetfilter_queue.h>
}

#include <array>
#include <cstring>
#include <functional>

#include <fmt/format.h>

namespace kestrand {

namespace {

// Room for one request or verdict message: header, queue header and a
// few small attributes.
constexpr std::size_t messageRoom = 128;

using MessageFiller = std::function<void(nlmsghdr*)>;

// `fill` appends attributes after the two headers, and libmnl raises nlmsg_len with each one, so
// the final resize cuts the buffer to the message. flags(), for example, gives 20 bytes of headers
// and two attributes of 8: 36 of the 128 bytes. Nothing checks the room, so a larger filler needs
// a larger messageRoom.
std::vector<std::uint8_t> configRequest(std::uint16_t queue, std::uint32_t sequence, const MessageFiller& fill) {
    std::vector<std::uint8_t> buffer(messageRoom, 0);
    nlmsghdr* header = nfq_nlmsg_put(reinterpret_cast<char*>(buffer.data()), NFQNL_MSG_CONFIG, queue);
    header->nlmsg_flags |= NLM_F_ACK;
    header->nlmsg_seq = sequence;
    fill(header);
    buffer.resize(header->nlmsg_len);
    return buffer;
}

std::string readPacket(const nlmsghdr* header, QueuedPacket& packet) {
    // Indexed by attribute type, hence the one extra slot; an attribute the kernel left out stays
    // null.
    std::array<nlattr*, NFQA_MAX + 1> attributes{};
    // The attributes start after the netlink and nfgenmsg headers (16 + 4 bytes), so a shorter
    // message must not reach the parser.
    if (header->nlmsg_len < mnl_nlmsg_size(sizeof(nfgenmsg))) return "A queue message is too short for its header.";
    if (nfq_nlmsg_parse(header, attributes.data()) < 0) return "A queue message has malformed attributes.";
    if (!attributes[NFQA_PACKET_HDR]) return "A queue message has no packet header.";
    auto* packetHeader = static_cast<const nfqnl_msg_packet_hdr*>(mnl_attr_get_payload(attributes[NFQA_PACKET_HDR]));
    packet.id = ntohl(packetHeader->packet_id);
    packet.hardwareProtocol = ntohs(packetHeader->hw_protocol);
    // Numbers in these attributes come in network byte order. An absent one leaves the packet's
    // default: mark 0, the others without a value.
    if (attributes[NFQA_MARK]) packet.mark = ntohl(mnl_attr_get_u32(attributes[NFQA_MARK]));
    if (attributes[NFQA_CT_INFO]) packet.conntrack = ntohl(mnl_attr_get_u32(attributes[NFQA_CT_INFO]));
    if (attributes[NFQA_UID]) packet.uid = ntohl(mnl_attr_get_u32(attributes[NFQA_UID]));
    if (attributes[NFQA_IFINDEX_INDEV]) packet.inInterface = ntohl(mnl_attr_get_u32(attributes[NFQA_IFINDEX_INDEV]));
    if (attributes[NFQA_PAYLOAD]) {
        auto* bytes = static_cast<const std::uint8_t*>(mnl_attr_get_payload(attributes[NFQA_PAYLOAD]));
        packet.bytes = std::span<const std::uint8_t>(bytes, mnl_attr_get_payload_len(attributes[NFQA_PAYLOAD]));
    }
    return {};
}

void readMessage(const nlmsghdr* header, QueueMessages::Received& out) {
    if (header->nlmsg_type == NLMSG_ERROR) {
        if (header->nlmsg_len < mnl_nlmsg_size(sizeof(nlmsgerr))) {
            out.errors.emplace_back("An acknowledgement from the queue is too short.");
            return;
        }
        auto* error = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(header));
        // The kernel sends the errno negated, and 0 for success: -1 (EPERM) is stored as 1.
        out.acknowledgements.push_back({header->nlmsg_seq, -error->error});
        return;
    }
    if (header->nlmsg_type == NLMSG_NOOP || header->nlmsg_type == NLMSG_DONE) return;
    // The high byte of the type names the netfilter subsystem, the low byte the message within it.
    if (NFNL_SUBSYS_ID(header->nlmsg_type) != NFNL_SUBSYS_QUEUE || NFNL_MSG_TYPE(header->nlmsg_type) != NFQNL_MSG_PACKET) {
        out.errors.push_back(fmt::format("The queue sent a message of type {:#x}.", header->nlmsg_type));
        return;
    }
    QueuedPacket packet;
    if (auto error = readPacket(header, packet); !error.empty()) {
        out.errors.push_back(std::move(error));
        return;
    }
    out.packets.push_back(packet);
}

}  // namespace

QueueMessages::Received QueueMessages::read(std::span<const std::uint8_t> datagram) {
    Received out;
    // libmnl counts in a signed int; the cap keeps a huge size from turning negative.
    int remaining = static_cast<int>(std::min<std::size_t>(datagram.size(), 0x7fffffff));
    auto* header = reinterpret_cast<const nlmsghdr*>(datagram.data());
    while (mnl_nlmsg_ok(header, remaining)) {
        readMessage(header, out);
        header = mnl_nlmsg_next(header, &remaining);
    }
    // The step to the next message rounds its length up to 4, so an unpadded last message of 37
    // bytes leaves -3, which is no error. Only a positive rest is bytes that were not read.
    if (remaining > 0) out.errors.push_back(fmt::format("The queue sent {} bytes that are no whole message.", remaining));
    return out;
}

std::vector<std::uint8_t> QueueMessages::bind(std::uint16_t queue, std::uint32_t sequence) {
    return configRequest(queue, sequence, [](nlmsghdr* h) { nfq_nlmsg_cfg_put_cmd(h, AF_UNSPEC, NFQNL_CFG_CMD_BIND); });
}

std::vector<std::uint8_t> QueueMessages::copyPackets(std::uint16_t queue, std::uint32_t sequence, std::uint32_t range) {
    return configRequest(queue, sequence, [range](nlmsghdr* h) {
        nfq_nlmsg_cfg_put_params(h, NFQNL_COPY_PACKET, static_cast<int>(range));
    });
}

std::vector<std::uint8_t> QueueMessages::maximumLength(std::uint16_t queue, std::uint32_t sequence,
                                                       std::uint32_t packets) {
    return configRequest(queue, sequence, [packets](nlmsghdr* h) { nfq_nlmsg_cfg_put_qmaxlen(h, packets); });
}

std::vector<std::uint8_t> QueueMessages::flags(std::uint16_t queue, std::uint32_t sequence, std::uint32_t flags) {
    return configRequest(queue, sequence, [flags](nlmsghdr* h) {
        // The mask names the bits to change. With the same value in both, the given flags are
        // switched on and the others stay as they were; this request cannot switch one off.
        mnl_attr_put_u32(h, NFQA_CFG_FLAGS, htonl(flags));
        mnl_attr_put_u32(h, NFQA_CFG_MASK, htonl(flags));
    });
}

// These messages ask for no acknowledgement and keep sequence 0, so the kernel answers only a
// verdict it refuses. No verdicts give an empty buffer.
std::vector<std::uint8_t> QueueMessages::verdicts(std::uint16_t queue, std::span<const PacketVerdict> verdicts) {
    std::vector<std::uint8_t> buffer(verdicts.size() * messageRoom, 0);
    std::size_t used = 0;
    for (const auto& verdict : verdicts) {
        nlmsghdr* header = nfq_nlmsg_put(reinterpret_cast<char*>(buffer.data() + used), NFQNL_MSG_VERDICT, queue);
        // Any kind other than accept becomes a drop.
        int kind = verdict.kind == PacketVerdict::Kind::accept ? static_cast<int>(acceptVerdict)
                                                              : static_cast<int>(dropVerdict);
        nfq_nlmsg_verdict_put(header, static_cast<int>(verdict.packetID), kind);
        if (verdict.mark) nfq_nlmsg_verdict_put_mark(header, *verdict.mark);
        // Messages lie end to end, not messageRoom apart: 32 bytes without a mark, 40 with one.
        // libmnl pads attributes to 4 bytes, so the next header stays aligned.
        used += header->nlmsg_len;
    }
    buffer.resize(used);
    return buffer;
}

}  // namespace kestrand
