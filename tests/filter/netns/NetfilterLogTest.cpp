// The kernel's packet log in a network namespace of the test's own: a
// group is bound once, a logged packet's copy is in the socket before the
// packet has gone on, with its bytes, account and sequence. Root only.

#include "filter/linux/NetfilterLog.h"
#include "tests/filter/netns/InOwnNamespace.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>

namespace kestrand::test {
namespace {

constexpr std::uint16_t testGroup = 7421;

// In a namespace of its own: what went wrong, or nothing.
std::string logInANamespace() {
    if (std::system("ip link set lo up") != 0) return "cannot bring up lo";
    auto opened = NetfilterLog::open({.group = testGroup});
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    auto log = std::move(std::get<std::unique_ptr<NetfilterLog>>(opened));
    auto second = NetfilterLog::open({.group = testGroup});
    if (!std::holds_alternative<std::string>(second)) return "a second binding of the group was taken";
    if (std::get<std::string>(second).find("refuses the binding") == std::string::npos)
        return "the second binding failed for another reason: " + std::get<std::string>(second);
    if (std::system("iptables-nft -A OUTPUT -p udp --dport 9 -j NFLOG --nflog-group 7421") != 0)
        return "cannot add the NFLOG rule";
    int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char text[] = "copied";
    for (int i = 0; i < 2; ++i)
        if (::sendto(udp, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return "cannot send";
    // The copies were written during sendto: nothing to wait for.
    pollfd ready{log->descriptor(), POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) return "no copy is waiting once the packets have gone";
    auto batch = log->take();
    if (!batch.errors.empty()) return "errors: " + batch.errors.front();
    if (batch.packets.size() != 2) return "copies: " + std::to_string(batch.packets.size());
    const auto& copy = batch.packets[0];
    if (copy.hardwareProtocol != 0x0800) return "hardware protocol " + std::to_string(copy.hardwareProtocol);
    if (copy.uid != ::geteuid()) return "no account";
    if (copy.bytes.size() != 20 + 8 + sizeof text) return "copy of " + std::to_string(copy.bytes.size()) + " bytes";
    if (batch.lost) return "a loss without one";
    if (log->take().packets.size() != 0) return "a copy read twice";
    return {};
}

TEST(NetfilterLogTest, AGroupIsBoundOnceAndACopyIsWaitingWhenItsPacketHasGone) {
    EXPECT_EQ(inOwnNamespace(logInANamespace), "");
}

}  // namespace
}  // namespace kestrand::test
