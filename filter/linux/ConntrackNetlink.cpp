/*
 * Asks the kernel's connection tracking to change marks and to look up or list connections, and
 * collects the ends it announces. Mark changes and look-ups share one socket through exchange(),
 * which sends a request and waits for its answer, so they must not overlap. Ends arrive on a
 * second, non-blocking socket that takeEnded() drains, and a listing opens a third for its own
 * duration. A socket that fails to open stays null, its reason kept for openingFault(), and the
 * methods that need it then return at once.
 */
#include "filter/linux/ConntrackNetlink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_conntrack.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "filter/linux/ConntrackMessages.h"

namespace kestrand {

namespace {

// Room for a burst of ended connections between two looks.
constexpr int endsBufferBytes = 4 * 1024 * 1024;
constexpr std::int64_t missLogSeconds = 60;

std::int64_t monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

// Gives a bound socket that the caller must close, or null with a sentence appended to `fault`.
// Each sentence ends in a space so that another can follow it.
mnl_socket* openSocket(std::string& fault, const char* what) {
    mnl_socket* socket = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC);
    if (!socket) {
        fault += fmt::format("The filter cannot open a socket to the connection table for {}: {}. ", what,
                             std::strerror(errno));
        return nullptr;
    }
    if (mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        // errno is turned into text before the close, which could overwrite it.
        fault += fmt::format("The filter cannot bind its socket to the connection table for {}: {}. ", what,
                             std::strerror(errno));
        mnl_socket_close(socket);
        return nullptr;
    }
    return socket;
}

// Writes the nest that ConntrackMessages::key() reads, with the ports in network order. With
// `reversed` the remote end becomes the source: local port 50000 and remote port 443 give a tuple
// from 443 to 50000.
void putTuple(nlmsghdr* message, std::uint16_t type, const FlowKey& key, bool reversed) {
    const bool v4 = key.family == IpFamily::v4;
    const auto& source = reversed ? key.remoteAddress : key.localAddress;
    const auto& destination = reversed ? key.localAddress : key.remoteAddress;
    nlattr* tuple = mnl_attr_nest_start(message, type);
    nlattr* ip = mnl_attr_nest_start(message, CTA_TUPLE_IP);
    mnl_attr_put(message, v4 ? CTA_IP_V4_SRC : CTA_IP_V6_SRC, key.addressLength(), source.data());
    mnl_attr_put(message, v4 ? CTA_IP_V4_DST : CTA_IP_V6_DST, key.addressLength(), destination.data());
    mnl_attr_nest_end(message, ip);
    nlattr* proto = mnl_attr_nest_start(message, CTA_TUPLE_PROTO);
    mnl_attr_put_u8(message, CTA_PROTO_NUM, key.protocol);
    mnl_attr_put_u16(message, CTA_PROTO_SRC_PORT, htons(reversed ? key.remotePort : key.localPort));
    mnl_attr_put_u16(message, CTA_PROTO_DST_PORT, htons(reversed ? key.localPort : key.remotePort));
    mnl_attr_nest_end(message, proto);
    mnl_attr_nest_end(message, tuple);
}

struct Ended {
    std::vector<FlowKey> keys;
};

// Collects the keys of one removed connection. An unreadable message is passed over with
// MNL_CB_OK, since an error would stop the run and lose the messages after it in the same buffer.
int onEnded(const nlmsghdr* message, void* data) {
    auto& ended = *static_cast<Ended*>(data);
    if ((message->nlmsg_type & 0xff) != IPCTNL_MSG_CT_DELETE) return MNL_CB_OK;
    IpFamily family;
    ConntrackMessages::Attributes top;
    if (!ConntrackMessages::connection(message, family, top)) return MNL_CB_OK;
    std::optional<FlowKey> original;
    if (top[CTA_TUPLE_ORIG]) original = ConntrackMessages::key(top[CTA_TUPLE_ORIG], family, false);
    if (original) ended.keys.push_back(*original);
    // The queue may know a translated connection by its reversed reply, so both keys are reported.
    // Without translation the two are equal and one is enough.
    if (top[CTA_TUPLE_REPLY]) {
        auto reply = ConntrackMessages::key(top[CTA_TUPLE_REPLY], family, true);
        if (reply && reply != original) ended.keys.push_back(*reply);
    }
    return MNL_CB_OK;
}

struct Listed {
    std::vector<ConnectionTracking::Live> connections;
};

// Adds a TCP or UDP connection under one or two keys with the same mark. One without a readable
// original tuple is left out, and the listing goes on.
int onListed(const nlmsghdr* message, void* data) {
    auto& listed = *static_cast<Listed*>(data);
    IpFamily family;
    ConntrackMessages::Attributes top;
    if (!ConntrackMessages::connection(message, family, top) || !top[CTA_TUPLE_ORIG]) return MNL_CB_OK;
    auto key = ConntrackMessages::key(top[CTA_TUPLE_ORIG], family, false);
    if (!key || (key->protocol != IPPROTO_TCP && key->protocol != IPPROTO_UDP)) return MNL_CB_OK;
    // A missing mark attribute counts as mark 0, which bears no decision.
    std::uint32_t mark = top[CTA_MARK] ? ntohl(mnl_attr_get_u32(top[CTA_MARK])) : 0;
    listed.connections.push_back(ConnectionTracking::Live{*key, mark});
    // A forwarded connection whose destination was translated before the
    // queue saw it: the queue knows it as the reverse of its reply.
    if (top[CTA_TUPLE_REPLY]) {
        auto reply = ConntrackMessages::key(top[CTA_TUPLE_REPLY], family, true);
        if (reply && reply != key) listed.connections.push_back(ConnectionTracking::Live{*reply, mark});
    }
    return MNL_CB_OK;
}

}  // namespace

// The two sockets open independently: when one fails, the other still serves, and `fault_` gathers
// the reasons of both.
ConntrackNetlink::ConntrackNetlink(FlowMarks marks) : marks_(marks) {
    changes_ = openSocket(fault_, "changes");
    if (changes_) {
        changesPort_ = mnl_socket_get_portid(changes_);
        answer_.resize(MNL_SOCKET_BUFFER_SIZE);
        // An answer that never comes must not hold up the queue for long.
        timeval wait{1, 0};
        ::setsockopt(mnl_socket_get_fd(changes_), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ends_ = openSocket(fault_, "ended connections");
    if (ends_) {
        int group = NFNLGRP_CONNTRACK_DESTROY;
        if (mnl_socket_setsockopt(ends_, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) < 0) {
            fault_ += fmt::format("The filter cannot hear of ended connections: {}. ", std::strerror(errno));
            mnl_socket_close(ends_);
            ends_ = nullptr;
        } else {
            int fd = mnl_socket_get_fd(ends_);
            int size = endsBufferBytes;
            // The forced size may go past the system's limit but needs CAP_NET_ADMIN; the plain
            // option is the fallback and is capped at that limit.
            if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
                ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            endsBuffer_.resize(MNL_SOCKET_BUFFER_SIZE);
        }
    }
    if (!fault_.empty()) fault_.pop_back();  // the last space
}

ConntrackNetlink::~ConntrackNetlink() {
    if (changes_) mnl_socket_close(changes_);
    if (ends_) mnl_socket_close(ends_);
}

std::optional<std::string> ConntrackNetlink::openingFault() const {
    if (fault_.empty()) return std::nullopt;
    return fault_;
}

int ConntrackNetlink::descriptor() const { return ends_ ? mnl_socket_get_fd(ends_) : -1; }

// Value 0 clears the bits of the mask and leaves the rest: with a mask of 0xF0, say, the mark
// 0x125 becomes 0x105.
std::optional<std::string> ConntrackNetlink::reopen(const FlowKey& key) { return changeMark(key, 0, ~marks_.mask()); }

// The mask's bits are cleared before the exclusive-or, so the old decision does not mix into the
// new one.
std::optional<std::string> ConntrackNetlink::close(const FlowKey& key) {
    return changeMark(key, marks_.droppedValue(), ~marks_.mask());
}

std::optional<std::string> ConntrackNetlink::settleAllowed(const FlowKey& key) {
    // Every bit kept, the sign flipped: (old & ~0) ^ sign. Watching becomes
    // allowed; a new connection over the address pair, whose SYN cleared
    // the mark, gets the sign alone and stays undecided; dropped stays
    // rejected (FlowMarks). Never a plain write of "allowed", which would
    // reach such a new connection unread.
    return changeMark(key, marks_.settleFlip(), ~std::uint32_t{0});
}

std::optional<std::string> ConntrackNetlink::changeMark(const FlowKey& key, std::uint32_t value,
                                                        std::uint32_t keep) {
    if (!changes_) return "The filter has no socket to the connection table.";
    int error = setMark(key, false, value, keep);
    // ENOENT may only mean that conntrack knows these addresses by its reply direction, so the key
    // is tried once more that way round. Any other error ends the attempt.
    if (error == ENOENT) error = setMark(key, true, value, keep);
    // Gone already: nothing of it is left to change.
    if (error == 0 || error == ENOENT) return std::nullopt;
    return fmt::format("The kernel does not change the mark of the connection {} port {} to {} port {}: {}",
                       key.localAddressText(), key.localPort, key.remoteAddressText(), key.remotePort,
                       std::strerror(error));
}

int ConntrackNetlink::setMark(const FlowKey& key, bool asReply, std::uint32_t value, std::uint32_t keep) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = (NFNL_SUBSYS_CTNETLINK << 8) | IPCTNL_MSG_CT_NEW;
    // Without NLM_F_CREATE: an existing connection is changed, none made.
    message->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    auto* header = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(nfgenmsg)));
    header->nfgen_family = key.family == IpFamily::v4 ? AF_INET : AF_INET6;
    header->version = NFNETLINK_V0;
    header->res_id = 0;
    putTuple(message, asReply ? CTA_TUPLE_REPLY : CTA_TUPLE_ORIG, key, asReply);
    // The kernel computes (old & ~CTA_MARK_MASK) ^ value: the bits of
    // `keep` stay, and `value` is exclusive-ored in.
    mnl_attr_put_u32(message, CTA_MARK, htonl(value));
    // The attribute names the bits to clear, the inverse of `keep`. With every bit kept it is 0: a
    // mark of 5 and a value of 4 then give 5 ^ 4 = 1.
    mnl_attr_put_u32(message, CTA_MARK_MASK, htonl(~keep));
    return exchange(message, nullptr, nullptr);
}

int ConntrackNetlink::exchange(nlmsghdr* message, int (*each)(const nlmsghdr*, void*), void* data) {
    // Raised before use, so the first request carries 1: libmnl skips its sequence check when
    // either number is 0.
    message->nlmsg_seq = ++sequence_;
    if (mnl_socket_sendto(changes_, message, message->nlmsg_len) < 0) return errno;
    for (;;) {
        // Each read waits at most the second set in the constructor, then fails with EAGAIN. The
        // late answer still lands in this socket, where a later call meets it.
        ssize_t got = mnl_socket_recvfrom(changes_, answer_.data(), answer_.size());
        if (got < 0) return errno;
        int run = mnl_cb_run(answer_.data(), static_cast<std::size_t>(got), sequence_, changesPort_, each, data);
        // If request 7 timed out and request 8 was sent, the answer to 7 fails the sequence check
        // with EPROTO and is skipped, and the next read can bring the answer to 8. The kernel's
        // refusal of this request also arrives here, its number in errno.
        if (run == MNL_CB_ERROR) {
            // An answer to an earlier request that timed out: read on.
            if (errno == EPROTO || errno == ESRCH) continue;
            return errno;
        }
        return 0;
    }
}

std::optional<FlowKey> ConntrackNetlink::originalOf(const FlowKey& key) {
    if (!changes_) return std::nullopt;
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = (NFNL_SUBSYS_CTNETLINK << 8) | IPCTNL_MSG_CT_GET;
    // The connection's own message is the answer; only a failure comes as
    // an acknowledgement.
    message->nlmsg_flags = NLM_F_REQUEST;
    auto* header = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(nfgenmsg)));
    header->nfgen_family = key.family == IpFamily::v4 ? AF_INET : AF_INET6;
    header->version = NFNETLINK_V0;
    header->res_id = 0;
    // `key` is seen from the local end, while the reply starts at the remote one, hence the swap.
    putTuple(message, CTA_TUPLE_REPLY, key, true);
    std::optional<FlowKey> original;
    auto read = [](const nlmsghdr* answer, void* into) -> int {
        *static_cast<std::optional<FlowKey>*>(into) = ConntrackMessages::original(answer);
        return MNL_CB_OK;
    };
    // None (ENOENT): the connection has ended, or is not one of this
    // address pair's.
    if (exchange(message, read, &original) != 0) return std::nullopt;
    return original;
}

std::variant<std::vector<ConnectionTracking::Live>, std::string> ConntrackNetlink::liveConnections() {
    // A socket of its own: the dump's many answers must not mix with the
    // answers to changes.
    std::string fault;
    mnl_socket* socket = openSocket(fault, "the open connections");
    if (!socket) return fault;
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* message = mnl_nlmsg_put_header(buffer.data());
    message->nlmsg_type = (NFNL_SUBSYS_CTNETLINK << 8) | IPCTNL_MSG_CT_GET;
    message->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message->nlmsg_seq = 1;
    auto* header = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(nfgenmsg)));
    header->nfgen_family = AF_UNSPEC;
    header->version = NFNETLINK_V0;
    header->res_id = 0;
    const unsigned port = mnl_socket_get_portid(socket);
    // The limit holds for each read, not for the whole dump.
    timeval wait{2, 0};
    ::setsockopt(mnl_socket_get_fd(socket), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    Listed listed;
    std::optional<std::string> error;
    if (mnl_socket_sendto(socket, message, message->nlmsg_len) < 0) {
        error = fmt::format("The filter cannot ask for the open connections: {}", std::strerror(errno));
    } else {
        for (;;) {
            ssize_t got = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
            if (got < 0) {
                error = fmt::format("The filter cannot read the open connections: {}", std::strerror(errno));
                break;
            }
            int run = mnl_cb_run(buffer.data(), static_cast<std::size_t>(got), 1, port, onListed, &listed);
            if (run == MNL_CB_ERROR) {
                error = fmt::format("The kernel does not list the open connections: {}", std::strerror(errno));
                break;
            }
            // The dump's closing message gives MNL_CB_STOP; until then each buffer is only a part
            // of the list.
            if (run == MNL_CB_STOP) break;
        }
    }
    mnl_socket_close(socket);
    // A list cut short is discarded: the caller gets the reason, never a part that looks complete.
    if (error) return *error;
    return std::move(listed.connections);
}

std::vector<FlowKey> ConntrackNetlink::takeEnded() {
    Ended ended;
    if (!ends_) return {};
    std::uint64_t missed = 0;
    for (;;) {
        ssize_t got = ::recv(mnl_socket_get_fd(ends_), endsBuffer_.data(), endsBuffer_.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) continue;
            // The kernel dropped messages because the receive buffer was full. It reports this
            // once, and the messages still queued can be read, so the loop goes on.
            if (errno == ENOBUFS) {
                ++missed;
                continue;
            }
            break;  // EAGAIN: all read
        }
        if (got == 0) break;
        // Zero for the sequence and the port turns off libmnl's checks, since these messages
        // answer no request.
        mnl_cb_run(endsBuffer_.data(), static_cast<std::size_t>(got), 0, 0, onEnded, &ended);
    }
    if (missed) {
        missedSinceLog_ += missed;
        auto now = monotonicSeconds();
        // Reports come at least 60 seconds apart: after one at second 100, a miss at 130 only adds
        // to the count, and a miss at 160 or later reports the sum. What is counted is overflows,
        // not connections.
        if (!lastMissLog_ || now >= *lastMissLog_ + missLogSeconds) {
            // Their names stay until the table's bound makes room.
            log_.error("The filter missed the end of some connections ({} times since the last report).",
                       missedSinceLog_);
            missedSinceLog_ = 0;
            lastMissLog_ = now;
        }
    }
    return std::move(ended.keys);
}

}  // namespace kestrand
