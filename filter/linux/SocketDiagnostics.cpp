/*
 * Asks the kernel over a netlink socket which local socket has a flow's exact addresses and ports,
 * and returns its inode and user ID. find() opens the descriptor on first use, sends one request
 * and waits for the answer that carries its sequence number. The descriptor and the counter are
 * kept between calls without a lock, so calls on one object must not overlap.
 */
#include "filter/linux/SocketDiagnostics.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kestrand {

namespace {

constexpr int answerTimeoutMs = 500;

struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// Without NLM_F_DUMP the kernel looks up one socket instead of listing them. The request starts
// zeroed, so the address bytes an IPv4 key does not fill stay 0.
Request requestFor(const FlowKey& key, std::uint32_t sequence) {
    Request request{};
    request.header.nlmsg_len = sizeof(Request);
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = key.family == IpFamily::v4 ? AF_INET : AF_INET6;
    request.body.sdiag_protocol = key.protocol;
    request.body.idiag_states = ~0u;
    request.body.id.idiag_sport = htons(key.localPort);
    request.body.id.idiag_dport = htons(key.remotePort);
    std::memcpy(request.body.id.idiag_src, key.localAddress.data(), key.addressLength());
    std::memcpy(request.body.id.idiag_dst, key.remoteAddress.data(), key.addressLength());
    // The socket's cookie is not known yet, so the kernel is told not to compare it.
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

}  // namespace

SocketDiagnostics::~SocketDiagnostics() {
    if (fd_ >= 0) ::close(fd_);
}

// A failed open leaves fd_ negative, so the next find() tries again.
bool SocketDiagnostics::ensureOpen() {
    if (fd_ >= 0) return true;
    fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    return fd_ >= 0;
}

std::optional<SocketDiagnostics::Socket> SocketDiagnostics::find(const FlowKey& key) {
    if (!ensureOpen()) return std::nullopt;
    auto request = requestFor(key, ++sequence_);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    alignas(nlmsghdr) std::array<std::uint8_t, 8192> buffer{};
    for (;;) {
        pollfd wait{fd_, POLLIN, 0};
        // The time limit starts anew with each wait, so a signal or an answer to an earlier
        // request extends the total.
        int ready = ::poll(&wait, 1, answerTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t length = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (length < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        auto remaining = static_cast<int>(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            // Answers to earlier requests that timed out are passed over.
            if (header->nlmsg_seq != sequence_) continue;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // an error: no such socket
            // Checked before the cast, so that the fields of a short answer are not read.
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
            auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            return Socket{message->idiag_inode, message->idiag_uid};
        }
    }
}

}  // namespace kestrand
