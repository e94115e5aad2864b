// Conntrack over netlink on this machine's kernel, in a network namespace
// of the test's own. The settling flip: a change with CTA_MARK the sign and
// CTA_MARK_MASK zero exclusive-ors the sign into the connection's mark,
// whatever the mark holds, and keeps every other bit. The look-up of a
// connection by its reply direction: the original direction of one whose
// destination nat OUTPUT rewrote. Root only.

#include "filter/linux/ConntrackNetlink.h"
#include "tests/filter/netns/InOwnNamespace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace kestrand::test {
namespace {

// One connection of the flip test, with the mark bits it starts from and those it must end with.
struct Row {
    std::uint16_t port;
    std::uint32_t before;  // under 0x0f000000, with 0x42 of another program's beside it
    // `before` with 0x04000000 exclusive-ored in: 0x05000000 had that bit and loses it, giving
    // 0x01000000, while 0x00000000, 0x01000000 and 0x02000000 gain it.
    std::uint32_t after;
};

// "watching", none (a new connection over the pair), "allowed", "dropped".
const std::vector<Row> rows = {{5101, 0x05000000, 0x01000000},
                               {5102, 0x00000000, 0x04000000},
                               {5103, 0x01000000, 0x05000000},
                               {5104, 0x02000000, 0x06000000}};

// In a namespace of its own: what went wrong, or nothing.
std::string settleInANamespace() {
    // The loopback interface of a new network namespace starts down, and the connections below run
    // over 127.0.0.1.
    if (std::system("ip link set lo up") != 0) return "cannot bring up lo";
    auto marks = *FlowMarks::fromMask(0x0f000000);
    std::vector<FlowKey> keys;
    std::vector<int> sockets;
    for (const auto& row : rows) {
        // The rule must stand before the connect, so that the client's SYN already gives the
        // connection its mark. The mask 0x0f0000ff covers the low byte too, so port 5101 starts at
        // exactly 0x05000042. Later packets to the port match as well and would set the starting
        // mark again, so the client may send nothing between the flip and the reading of the
        // table.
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
        // Nothing accepts: the kernel completes the handshake for a listening socket by itself, so
        // connect returns with the connection established.
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "cannot connect";
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
        // The connection as its client sees it: local is the end that connect picked, remote is
        // the listener. Addresses are copied in network byte order, ports are turned into host
        // order.
        FlowKey key;
        key.family = IpFamily::v4;
        key.protocol = IPPROTO_TCP;
        std::memcpy(key.localAddress.data(), &local.sin_addr, 4);
        std::memcpy(key.remoteAddress.data(), &address.sin_addr, 4);
        key.localPort = ntohs(local.sin_port);
        key.remotePort = row.port;
        // One key for each row, in the same order: the comparison below pairs keys[i] with
        // rows[i].
        keys.push_back(key);
        sockets.insert(sockets.end(), {listener, client});
    }
    ConntrackNetlink tracking(marks);
    if (auto fault = tracking.openingFault()) return *fault;
    // Each connection is flipped once only; a second exclusive-or would undo the first.
    for (const auto& key : keys)
        if (auto error = tracking.settleAllowed(key)) return *error;
    auto live = tracking.liveConnections();
    if (auto* error = std::get_if<std::string>(&live)) return *error;
    std::string wrong;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Stays empty when the table has no such connection. An empty optional differs from every
        // number, so the row is then reported as "nothing".
        std::optional<std::uint32_t> found;
        for (const auto& connection : std::get<std::vector<ConnectionTracking::Live>>(live))
            if (connection.key == keys[i]) found = connection.mark;
        // The low byte must come through the flip unchanged: port 5101 has to read 0x01000042.
        auto want = rows[i].after | 0x42;
        if (found != want)
            wrong += fmt::format("port {}: {:#x} became {} instead of {:#x}; ", rows[i].port, rows[i].before | 0x42,
                                 found ? fmt::format("{:#x}", *found) : std::string("nothing"), want);
    }
    // Closed only after the table was read, so that the marks compared are those of open
    // connections.
    for (int socket : sockets) ::close(socket);
    return wrong;
}

TEST(ConntrackSettleTest, TheFlipExclusiveOrsTheSignIntoEveryMarkAndKeepsTheOtherBits) {
    EXPECT_EQ(inOwnNamespace(settleInANamespace), "");
}

// A connection from `family`'s loopback address to `port`, which nat OUTPUT
// sends on to `port` + 1 where a listener waits (`translated`), or to
// `port` itself: the key of its client's packets (to `port`), the key its
// server's answers name (from `port` + 1), or what went wrong.
struct Connected {
    FlowKey sent;
    FlowKey answered;
    // The listener, then the client. They are left open for the caller to close, so that the
    // connection is still alive when it is looked up.
    std::vector<int> sockets;
};

// Sets up the translation, listens, connects and reads the client's own end back to build both
// keys. With port 5310 translated, the listener is on 5311, `sent` names remote port 5310 and
// `answered` 5311; without translation the two keys are equal.
std::variant<Connected, std::string> connectThrough(IpFamily family, std::uint16_t port, bool translated) {
    const bool v4 = family == IpFamily::v4;
    const std::uint16_t serverPort = translated ? port + 1 : port;
    if (translated) {
        // The nat table is consulted for the first packet of a connection only, so the rule has to
        // be there before the connect. Only the port changes; the address stays loopback.
        auto rule = fmt::format("{} -t nat -A OUTPUT -p tcp --dport {} -j DNAT --to-destination {}:{}",
                                v4 ? "iptables" : "ip6tables", port, v4 ? "127.0.0.1" : "[::1]", serverPort);
        if (std::system(rule.c_str()) != 0) return "cannot add " + rule;
    }
    sockaddr_storage server{};
    socklen_t size = 0;
    // Writes the address into the one shared `server` and sets `size` beside it. Each call
    // overwrites the address before, so the bind must be done before this is called again for the
    // connect.
    auto at = [&](std::uint16_t p) {
        if (v4) {
            auto* a = reinterpret_cast<sockaddr_in*>(&server);
            a->sin_family = AF_INET;
            a->sin_port = htons(p);
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&server);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(p);
            a->sin6_addr = in6addr_loopback;
            size = sizeof *a;
        }
        return reinterpret_cast<sockaddr*>(&server);
    };
    Connected out;
    int listener = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM, 0);
    out.sockets.push_back(listener);
    // A statement of its own, because the order in which arguments are evaluated is not fixed:
    // inside the call to bind, `size` could be read while still 0.
    auto* to = at(serverPort);
    if (::bind(listener, to, size) != 0 || ::listen(listener, 1) != 0) return "cannot listen";
    int client = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM, 0);
    out.sockets.push_back(client);
    to = at(port);
    if (::connect(client, to, size) != 0) return "cannot connect";
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
    out.sent.family = family;
    out.sent.protocol = IPPROTO_TCP;
    const std::size_t bytes = out.sent.addressLength();
    if (v4) {
        std::memcpy(out.sent.localAddress.data(), &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, bytes);
        out.sent.localPort = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    } else {
        std::memcpy(out.sent.localAddress.data(), &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, bytes);
        out.sent.localPort = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
    }
    out.sent.remoteAddress = out.sent.localAddress;  // loopback both ends
    out.sent.remotePort = port;
    // Both keys keep the client's end as the local one, so that only the remote port can differ.
    out.answered = out.sent;
    out.answered.remotePort = serverPort;
    return out;
}

// Makes four connections, IPv4 and IPv6, each translated and plain, and looks each up by the key
// its server's answers name. A set-up failure ends the run at once, while wrong look-ups are
// gathered so that one run shows them all.
std::string lookUpInANamespace() {
    if (std::system("ip link set lo up") != 0) return "cannot bring up lo";
    ConntrackNetlink tracking(*FlowMarks::fromMask(0x0f000000));
    if (auto fault = tracking.openingFault()) return *fault;
    std::string wrong;
    std::vector<int> sockets;
    auto text = [](const std::optional<FlowKey>& key) {
        return key ? fmt::format("{} port {} to {} port {}", key->localAddressText(), key->localPort,
                                 key->remoteAddressText(), key->remotePort)
                   : std::string("nothing");
    };
    // Steps of ten give ports 5310 to 5340 and leave room for the translated port (+1) and the
    // unused one (+5) without touching the next case.
    std::uint16_t port = 5300;
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        for (bool translated : {true, false}) {
            port += 10;
            auto made = connectThrough(family, port, translated);
            if (auto* error = std::get_if<std::string>(&made)) return *error;
            auto& connected = std::get<Connected>(made);
            sockets.insert(sockets.end(), connected.sockets.begin(), connected.sockets.end());
            auto found = tracking.originalOf(connected.answered);
            // For a plain connection the look-up must give back the very key it was asked with;
            // for a translated one, the port the client asked for.
            if (found != connected.sent)
                wrong += fmt::format("port {}: found {} instead of {}; ", port, text(found), text(connected.sent));
            // No connection answers from another port.
            auto other = connected.answered;
            other.remotePort = port + 5;
            if (auto none = tracking.originalOf(other))
                wrong += fmt::format("port {}: found {} for no connection; ", port, text(none));
        }
    }
    for (int socket : sockets) ::close(socket);
    return wrong;
}

TEST(ConntrackSettleTest, ALookUpByTheReplyFindsTheOriginalOfATranslatedConnection) {
    EXPECT_EQ(inOwnNamespace(lookUpInANamespace), "");
}

}  // namespace
}  // namespace kestrand::test
