/*
 * Sends a ready-made reset packet to the server through the raw socket of its address family. Both
 * sockets are opened once, at construction, and a failure is kept as text: openingFault() reports
 * it, and send() returns it for that family while the other goes on working.
 */
#include "filter/linux/RawResetSender.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace kestrand {

namespace {

// Returns -1 on failure and writes `fault`, which otherwise stays empty; openingFault() relies on
// that.
int openRaw(int family, std::string& fault) {
    int fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0)
        fault = fmt::format("The filter cannot open a raw IPv{} socket: {}", family == AF_INET ? 4 : 6,
                            std::strerror(errno));
    return fd;
}

}  // namespace

RawResetSender::RawResetSender() {
    v4_ = openRaw(AF_INET, v4Fault_);
    v6_ = openRaw(AF_INET6, v6Fault_);
}

RawResetSender::~RawResetSender() {
    if (v4_ >= 0) ::close(v4_);
    if (v6_ >= 0) ::close(v6_);
}

std::optional<std::string> RawResetSender::openingFault() const {
    if (v4Fault_.empty() && v6Fault_.empty()) return std::nullopt;
    // At most one text is non-empty here, so joining them needs no space.
    if (v4Fault_.empty() || v6Fault_.empty()) return v4Fault_ + v6Fault_;
    return v4Fault_ + " " + v6Fault_;
}

std::optional<std::string> RawResetSender::send(const ServerReset& reset) {
    const bool v4 = reset.key.family == IpFamily::v4;
    const int fd = v4 ? v4_ : v6_;
    if (fd < 0) return v4 ? v4Fault_ : v6Fault_;
    auto packet = reset.packet();
    sockaddr_storage to{};
    socklen_t length = 0;
    // The port stays 0: an IPPROTO_RAW socket takes the whole packet as given.
    if (v4) {
        auto* address = reinterpret_cast<sockaddr_in*>(&to);
        address->sin_family = AF_INET;
        // The address is copied as bytes, already in network order, so nothing is swapped. It only
        // steers the routing; the IP header sent is the one in the packet.
        std::copy_n(reset.key.remoteAddress.begin(), 4, reinterpret_cast<std::uint8_t*>(&address->sin_addr));
        length = sizeof(sockaddr_in);
    } else {
        auto* address = reinterpret_cast<sockaddr_in6*>(&to);
        address->sin6_family = AF_INET6;
        std::copy_n(reset.key.remoteAddress.begin(), 16, reinterpret_cast<std::uint8_t*>(&address->sin6_addr));
        length = sizeof(sockaddr_in6);
    }
    // Never wait on the queue's thread: a full send buffer loses this reset.
    auto sent = ::sendto(fd, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), length);
    // Only a packet taken whole counts as sent; errno has a meaning only when `sent` is negative.
    if (sent == static_cast<ssize_t>(packet.size())) return std::nullopt;
    return fmt::format("The filter cannot reset the server {} port {}: {}", reset.key.remoteAddressText(),
                       reset.key.remotePort, sent < 0 ? std::strerror(errno) : "the packet went out cut short");
}

}  // namespace kestrand
