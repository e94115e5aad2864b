/*
 * Turns netlink datagrams from the kernel's packet log into packets, acknowledgements and error
 * texts, and builds the requests that set up a group. On the way in, read() walks the messages of
 * a datagram and hands each to readLogMessage(), which sorts it by type; a copy goes through
 * readCopy(), then its number through follows(), which compares it with the caller's Sequence. On
 * the way out, each request is logConfigRequest() with one attribute filled in. Numbers in the
 * netfilter parts travel in network byte order, while the netlink header stays in the host's.
 */
#include "filter/linux/LogMessages.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_log.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <functional>

#include <fmt/format.h>

namespace kestrand {

namespace {

// Room for one configuration request: header, generic header and one
// small attribute.
constexpr std::size_t logRequestRoom = 64;

// `fill` must add its attribute with libmnl's put calls, which raise nlmsg_len; the final resize
// trims the buffer to that length. The largest body here, the copy mode, makes 16 + 4 + 12 = 32
// bytes, within the 64 of room; a larger attribute needs more room first.
std::vector<std::uint8_t> logConfigRequest(std::uint16_t group, std::uint32_t sequence,
                                           const std::function<void(nlmsghdr*)>& fill) {
    std::vector<std::uint8_t> buffer(logRequestRoom, 0);
    nlmsghdr* header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = (NFNL_SUBSYS_ULOG << 8) | NFULNL_MSG_CONFIG;
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    header->nlmsg_seq = sequence;
    auto* generic = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(nfgenmsg)));
    generic->nfgen_family = AF_UNSPEC;
    generic->version = NFNETLINK_V0;
    generic->res_id = htons(group);
    fill(header);
    buffer.resize(header->nlmsg_len);
    return buffer;
}

std::vector<std::uint8_t> logCommand(std::uint16_t group, std::uint32_t sequence, std::uint8_t command) {
    return logConfigRequest(group, sequence, [command](nlmsghdr* h) {
        nfulnl_msg_config_cmd body{command};
        mnl_attr_put(h, NFULA_CFG_CMD, sizeof body, &body);
    });
}

// The attributes of one copy, each checked for its size before it is read.
struct CopyAttributes {
    // Indexed by attribute type and null where the copy has none; the pointers lead into the
    // datagram.
    std::array<const nlattr*, NFULA_MAX + 1> at{};
    bool damaged = false;
};

int keepAttribute(const nlattr* attribute, void* data) {
    auto* out = static_cast<CopyAttributes*>(data);
    auto type = mnl_attr_get_type(attribute);
    // A type past the end would index outside the array.
    if (type > NFULA_MAX) return MNL_CB_OK;  // a newer kernel's attribute
    switch (type) {
    case NFULA_MARK:
    case NFULA_UID:
    case NFULA_SEQ:
        if (mnl_attr_validate(attribute, MNL_TYPE_U32) < 0) out->damaged = true;
        break;
    case NFULA_PACKET_HDR:
        if (mnl_attr_get_payload_len(attribute) < sizeof(nfulnl_msg_packet_hdr)) out->damaged = true;
        break;
    default:
        break;
    }
    // Of two attributes of one type the later stays. An error returned here ends the parse at
    // once, so readCopy() refuses the whole copy.
    out->at[type] = attribute;
    return out->damaged ? MNL_CB_ERROR : MNL_CB_OK;
}

// Returns an empty text on success. Mark, account and number are optional and leave the caller's
// values alone when absent; packet.bytes is a view that lives no longer than the datagram.
std::string readCopy(const nlmsghdr* header, QueuedPacket& packet, std::optional<std::uint32_t>& sequence) {
    if (header->nlmsg_len < mnl_nlmsg_size(sizeof(nfgenmsg))) return "A log message is too short for its header.";
    CopyAttributes attributes;
    if (mnl_attr_parse(header, sizeof(nfgenmsg), keepAttribute, &attributes) < 0 || attributes.damaged)
        return "A log message has malformed attributes.";
    const auto& at = attributes.at;
    if (!at[NFULA_PACKET_HDR]) return "A log message has no packet header.";
    if (!at[NFULA_PAYLOAD]) return "A log message has no packet.";
    nfulnl_msg_packet_hdr packetHeader;
    std::memcpy(&packetHeader, mnl_attr_get_payload(at[NFULA_PACKET_HDR]), sizeof packetHeader);
    packet.hardwareProtocol = ntohs(packetHeader.hw_protocol);
    if (at[NFULA_MARK]) packet.mark = ntohl(mnl_attr_get_u32(at[NFULA_MARK]));
    if (at[NFULA_UID]) packet.uid = ntohl(mnl_attr_get_u32(at[NFULA_UID]));
    if (at[NFULA_SEQ]) sequence = ntohl(mnl_attr_get_u32(at[NFULA_SEQ]));
    auto* bytes = static_cast<const std::uint8_t*>(mnl_attr_get_payload(at[NFULA_PAYLOAD]));
    packet.bytes = std::span<const std::uint8_t>(bytes, mnl_attr_get_payload_len(at[NFULA_PAYLOAD]));
    return {};
}

// Whether a copy with this number follows the one before without a gap.
bool follows(LogMessages::Sequence& expected, std::optional<std::uint32_t> number) {
    if (!number) return false;
    bool inOrder = !expected.next || *expected.next == *number;
    // Counting goes on from the number seen, so one gap is told once: with 7 expected, 9 gives
    // false and 10 comes next. After 0xffffffff the unsigned sum wraps to 0.
    expected.next = *number + 1;
    return inOrder;
}

void readLogMessage(const nlmsghdr* header, LogMessages::Sequence& sequence, LogMessages::Received& out) {
    if (header->nlmsg_type == NLMSG_ERROR) {
        if (header->nlmsg_len < mnl_nlmsg_size(sizeof(nlmsgerr))) {
            out.errors.emplace_back("An acknowledgement from the log is too short.");
            return;
        }
        auto* error = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(header));
        // The kernel gives a negative errno, or 0 for success; turned round, -1 becomes 1, fit for
        // strerror.
        out.acknowledgements.push_back({header->nlmsg_seq, -error->error});
        return;
    }
    if (header->nlmsg_type == NLMSG_NOOP || header->nlmsg_type == NLMSG_DONE) return;
    if (NFNL_SUBSYS_ID(header->nlmsg_type) != NFNL_SUBSYS_ULOG || NFNL_MSG_TYPE(header->nlmsg_type) != NFULNL_MSG_PACKET) {
        out.errors.push_back(fmt::format("The log sent a message of type {:#x}.", header->nlmsg_type));
        return;
    }
    QueuedPacket packet;
    std::optional<std::uint32_t> number;
    if (auto error = readCopy(header, packet, number); !error.empty()) {
        out.errors.push_back(std::move(error));
        out.lost = true;
        return;
    }
    // A gap tells of copies before this one, so the packet itself is still handed on.
    if (!follows(sequence, number)) out.lost = true;
    out.packets.push_back(packet);
}

}  // namespace

LogMessages::Received LogMessages::read(std::span<const std::uint8_t> datagram, Sequence& sequence) {
    Received out;
    // libmnl counts the bytes left in an int.
    int remaining = static_cast<int>(std::min<std::size_t>(datagram.size(), 0x7fffffff));
    auto* header = reinterpret_cast<const nlmsghdr*>(datagram.data());
    while (mnl_nlmsg_ok(header, remaining)) {
        readLogMessage(header, sequence, out);
        header = mnl_nlmsg_next(header, &remaining);
    }
    // mnl_nlmsg_next takes off the length rounded up to 4, so a last message of 30 bytes without
    // padding leaves -2, which is no error; only a positive rest is bytes no message covers.
    if (remaining > 0) {
        out.errors.push_back(fmt::format("The log sent {} bytes that are no whole message.", remaining));
        out.lost = true;
    }
    return out;
}

std::vector<std::uint8_t> LogMessages::bind(std::uint16_t group, std::uint32_t sequence) {
    return logCommand(group, sequence, NFULNL_CFG_CMD_BIND);
}

std::vector<std::uint8_t> LogMessages::unbind(std::uint16_t group, std::uint32_t sequence) {
    return logCommand(group, sequence, NFULNL_CFG_CMD_UNBIND);
}

std::vector<std::uint8_t> LogMessages::copyPackets(std::uint16_t group, std::uint32_t sequence, std::uint32_t range) {
    return logConfigRequest(group, sequence, [range](nlmsghdr* h) {
        // Zeroed first, so the padding byte goes out as 0.
        nfulnl_msg_config_mode mode{};
        mode.copy_range = htonl(range);
        mode.copy_mode = NFULNL_COPY_PACKET;
        mnl_attr_put(h, NFULA_CFG_MODE, sizeof mode, &mode);
    });
}

std::vector<std::uint8_t> LogMessages::threshold(std::uint16_t group, std::uint32_t sequence, std::uint32_t copies) {
    return logConfigRequest(group, sequence,
                            [copies](nlmsghdr* h) { mnl_attr_put_u32(h, NFULA_CFG_QTHRESH, htonl(copies)); });
}

std::vector<std::uint8_t> LogMessages::flags(std::uint16_t group, std::uint32_t sequence, std::uint16_t flags) {
    return logConfigRequest(group, sequence,
                            [flags](nlmsghdr* h) { mnl_attr_put_u16(h, NFULA_CFG_FLAGS, htons(flags)); });
}

}  // namespace kestrand
