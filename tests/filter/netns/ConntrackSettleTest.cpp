// The settling flip on this machine's kernel, in a network namespace of
// the test's own: conntrack's netlink change with CTA_MARK the sign and
// CTA_MARK_MASK zero exclusive-ors the sign into the connection's mark,
// whatever the mark holds, and keeps every other bit. Root only.

#include "filter/linux/ConntrackNetlink.h"
#include "tests/filter/netns/InOwnNamespace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace kestrand::test {
namespace {

struct Row {
    std::uint16_t port;
    std::uint32_t before;  // under 0x0f000000, with 0x42 of another program's beside it
    std::uint32_t after;
};

// "watching", none (a new connection over the pair), "allowed", "dropped".
const std::vector<Row> rows = {{5101, 0x05000000, 0x01000000},
                               {5102, 0x00000000, 0x04000000},
                               {5103, 0x01000000, 0x05000000},
                               {5104, 0x02000000, 0x06000000}};

// In a namespace of its own: what went wrong, or nothing.
std::string settleInANamespace() {
    if (std::system("ip link set lo up") != 0) return "cannot bring up lo";
    auto marks = *FlowMarks::fromMask(0x0f000000);
    std::vector<FlowKey> keys;
    std::vector<int> sockets;
    for (const auto& row : rows) {
        auto rule = fmt::format("iptables -t mangle -A OUTPUT -p tcp --dport {} -j CONNMARK --set-xmark {:#x}/0x0f0000ff",
                                row.port, row.before | 0x42);
        if (std::system(rule.c_str()) != 0) return "cannot add " + rule;
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(row.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0)
            return "cannot listen";
        int client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "cannot connect";
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
        FlowKey key;
        key.family = IpFamily::v4;
        key.protocol = IPPROTO_TCP;
        std::memcpy(key.localAddress.data(), &local.sin_addr, 4);
        std::memcpy(key.remoteAddress.data(), &address.sin_addr, 4);
        key.localPort = ntohs(local.sin_port);
        key.remotePort = row.port;
        keys.push_back(key);
        sockets.insert(sockets.end(), {listener, client});
    }
    ConntrackNetlink tracking(marks);
    if (auto fault = tracking.openingFault()) return *fault;
    for (const auto& key : keys)
        if (auto error = tracking.settleAllowed(key)) return *error;
    auto live = tracking.liveConnections();
    if (auto* error = std::get_if<std::string>(&live)) return *error;
    std::string wrong;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::optional<std::uint32_t> found;
        for (const auto& connection : std::get<std::vector<ConnectionTracking::Live>>(live))
            if (connection.key == keys[i]) found = connection.mark;
        auto want = rows[i].after | 0x42;
        if (found != want)
            wrong += fmt::format("port {}: {:#x} became {} instead of {:#x}; ", rows[i].port, rows[i].before | 0x42,
                                 found ? fmt::format("{:#x}", *found) : std::string("nothing"), want);
    }
    for (int socket : sockets) ::close(socket);
    return wrong;
}

TEST(ConntrackSettleTest, TheFlipExclusiveOrsTheSignIntoEveryMarkAndKeepsTheOtherBits) {
    EXPECT_EQ(inOwnNamespace(settleInANamespace), "");
}

}  // namespace
}  // namespace kestrand::test
