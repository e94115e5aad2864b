// The real filter in a network namespace of each test's own: its rules,
// its queue, its reassembly and its socket lookups against real TLS, HTTP
// and DNS traffic on 127.0.0.1 and ::1, and against flows it forwards
// between two more namespaces joined to its own by veth pairs. Root only; a namespace that cannot
// be made fails the test with the reason.

#include <sys/stat.h>

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <iostream>
#include <thread>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "messages/FilterPushReply.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "platform/ipc/PeerLineLimiter.h"
#include "tests/filter/TempDirectory.h"
#include "tests/filter/netns/ChildProcess.h"
#include "tests/filter/netns/FilterClient.h"
#include "tests/filter/netns/FilterUnderTest.h"
#include "tests/filter/netns/NetworkNamespace.h"

namespace kestrand::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

constexpr const char* python = "/usr/bin/python3";
constexpr const char* openssl = "/usr/bin/openssl";
constexpr const char* curl = "/usr/bin/curl";
constexpr uid_t nobody = 65534;
// A reset must come at once; this bound only tells a hang from an answer.
constexpr auto noHang = 3s;

struct Outcome {
    std::optional<int> status;
    std::string output;
    std::chrono::milliseconds took;
};

class FilterNetnsTest : public testing::Test {
protected:
    void SetUp() override {
        space = std::make_unique<NetworkNamespace>();
        // Helpers that run as another user must reach the socket and files.
        ::chmod(directory.path().c_str(), 0755);
        filter = std::make_unique<FilterUnderTest>(*space, directory.path());
    }

    void TearDown() override {
        // Under the sanitizers the filter reports its faults in its log.
        if (!filter) return;
        auto log = filter->log();
        EXPECT_THAT(log, Not(HasSubstr("Sanitizer"))) << log;
        EXPECT_THAT(log, Not(HasSubstr("runtime error"))) << log;
    }

    Outcome inside(std::vector<std::string> arguments, std::optional<uid_t> uid = std::nullopt) {
        auto start = std::chrono::steady_clock::now();
        auto result = ChildProcess::run(space->inside(std::move(arguments)), 30s, uid);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return Outcome{result.status, result.output, took};
    }

    void startServer(std::vector<std::string> arguments, const std::string& readyText) {
        auto log = directory.path() / ("server-" + std::to_string(servers.size()) + ".log");
        servers.push_back(std::make_unique<ChildProcess>(space->inside(std::move(arguments)), log));
        ASSERT_TRUE(servers.back()->waitForOutput(readyText, 15s)) << servers.back()->output();
    }

    // openssl s_server serves one connection at a time and waits for ever
    // on one whose ClientHello was dropped: tests ask for allowed names
    // before blocked ones.
    void startTlsServers() {
        auto key = (directory.path() / "key.pem").string();
        auto certificate = (directory.path() / "cert.pem").string();
        auto made = ChildProcess::run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", certificate,
                                       "-days", "1", "-subj", "/CN=kestrand-test"},
                                      30s);
        ASSERT_EQ(made.status, 0) << made.output;
        startServer({openssl, "s_server", "-accept", "127.0.0.1:443", "-cert", certificate, "-key", key, "-www"},
                    "ACCEPT");
        startServer({openssl, "s_server", "-6", "-accept", "[::1]:443", "-cert", certificate, "-key", key, "-www"},
                    "ACCEPT");
    }

    void startHttpServers() {
        startServer({python, KESTRAND_NETNS_TOOL, "http-server", "127.0.0.1", "80"}, "ready");
        startServer({python, KESTRAND_NETNS_TOOL, "http-server", "::1", "80"}, "ready");
    }

    // curl's "%{http_code} %{errormsg}" and its status, and how long it took.
    Outcome fetch(const std::string& url, const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {curl, "-sk", "--max-time", "10", "-o", "/dev/null", "-w",
                                              "%{http_code} %{size_download} %{errormsg}"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(url);
        return inside(arguments);
    }

    Outcome fetchTls(const std::string& name, const std::string& address) {
        return fetch("https://" + name + "/", {"--resolve", name + ":443:" + bracketed(address)});
    }

    Outcome fetchHttp(const std::string& host, const std::string& address, const std::string& path = "/") {
        return fetch("http://" + bracketed(address) + path, {"-H", "Host: " + host});
    }

    static std::string bracketed(const std::string& address) {
        return address.find(':') == std::string::npos ? address : "[" + address + "]";
    }

    void push(FilterClient& client, std::vector<std::string> hosts) {
        auto plan = hosts.empty() ? BlockPlan{} : FilterClient::foreverBlocking(std::move(hosts));
        auto answer = client.push(plan, ++revision);
        ASSERT_TRUE(answer.ok) << answer.text;
        ASSERT_THAT(answer.text, HasSubstr("\"provider\":\"running\""));
    }

    void block(std::vector<std::string> hosts) {
        FilterClient client(filter->socketPath());
        push(client, std::move(hosts));
    }

    // The fewest packets queued over up to five runs of `connect` must be
    // `expected`. A packet the kernel sends again while the filter is slow
    // to answer (a loaded machine), or the client's next flight sent before
    // the filter has read its server's answer, comes to the queue too; a
    // connection queued for its life queues more every time.
    template <typename Connect>
    void expectQueuedAtFewest(std::uint64_t expected, const std::string& what, Connect connect) {
        std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max();
        for (int attempt = 0; attempt < 5 && fewest > expected; ++attempt) {
            const auto before = queuedPackets();
            connect();
            fewest = std::min(fewest, queuedPackets() - before);
        }
        EXPECT_EQ(fewest, expected) << what;
    }

    // Packets the kernel has put in our queue so far.
    std::uint64_t queuedPackets() {
        auto read = inside({"/bin/cat", "/proc/net/netfilter/nfnetlink_queue"});
        std::istringstream lines(read.output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::vector<std::uint64_t> numbers;
            for (std::uint64_t n; fields >> n;) numbers.push_back(n);
            if (numbers.size() >= 8 && numbers[0] == FilterUnderTest::queueNumber) return numbers[7];
        }
        ADD_FAILURE() << "no queue " << FilterUnderTest::queueNumber << " in:\n" << read.output;
        return 0;
    }

    // The conntrack mark, under our mask, of the connection from local port
    // `localPort` to `port` ("none" when there is no such connection).
    std::string connectionMark(int localPort, int port) {
        auto table = inside({"/bin/cat", "/proc/net/nf_conntrack"}).output;
        std::istringstream lines(table);
        const auto ports = "sport=" + std::to_string(localPort) + " dport=" + std::to_string(port) + " ";
        for (std::string line; std::getline(lines, line);) {
            if (line.find(ports) == std::string::npos) continue;
            auto at = line.find(" mark=");
            if (at == std::string::npos) return "no mark in " + line;
            auto mark = std::stoul(line.substr(at + 6));
            char text[16];
            std::snprintf(text, sizeof text, "0x%08lx", mark & 0x0f000000ul);
            return text;
        }
        return "none";
    }

    std::string savedRules(const std::string& tool = "iptables-save") {
        return inside({"/usr/sbin/" + tool}).output;
    }

    static void expectReset(const Outcome& outcome, const std::string& what) {
        EXPECT_NE(outcome.status, 0) << what;
        EXPECT_THAT(outcome.output, HasSubstr("reset")) << what;
        EXPECT_LT(outcome.took, noHang) << what;
    }

    static void expectPasses(const Outcome& outcome, const std::string& what) {
        EXPECT_EQ(outcome.status, 0) << what << ": " << outcome.output;
        EXPECT_THAT(outcome.output, testing::StartsWith("200 ")) << what;
    }

    // Destroyed in reverse: the filter and the servers end before the
    // namespace goes.
    std::unique_ptr<NetworkNamespace> space;
    TempDirectory directory;
    std::vector<std::unique_ptr<ChildProcess>> servers;
    std::unique_ptr<FilterUnderTest> filter;
    std::int64_t revision = 0;
};

std::string trimmedOutput(const ChildProcess::Result& result) {
    auto text = result.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A blocked first request, then an allowed one, from `client` to a server
// in `server` that serves one connection at a time: what each client saw,
// and how many connections the server still held in between (once none
// are left, or after 2 s).
std::string blockedThenAllowed(const NetworkNamespace& client, const NetworkNamespace& server,
                               const std::string& address, const std::string& port, const std::string& kind) {
    auto run = [](const NetworkNamespace& space, std::vector<std::string> arguments) {
        return trimmedOutput(ChildProcess::run(space.inside(std::move(arguments)), 30s));
    };
    auto blocked = run(client, {python, KESTRAND_NETNS_TOOL, "request-client", address, port, kind, "blocked.test"});
    auto held = run(server, {python, KESTRAND_NETNS_TOOL, "server-holds", port});
    auto allowed = run(client, {python, KESTRAND_NETNS_TOOL, "request-client", address, port, kind, "allowed.test"});
    return "blocked " + blocked + ", server holds " + held + ", next allowed " + allowed;
}

constexpr const char* closedAtBothEnds = "blocked reset, server holds 0, next allowed answered";

// Connects a client namespace to a server namespace through `router`,
// which forwards between two veth pairs of the test's own, as a host does
// for its containers. The client's and the server's addresses in `family`
// (10.71.1.2 and 10.71.2.2, or fd71:1::2 and fd71:2::2); the reason when
// the path cannot be built.
std::optional<std::string> buildForwarding(const NetworkNamespace& router, const NetworkNamespace& client,
                                           const NetworkNamespace& server, bool v6) {
    const std::string ip = "/usr/sbin/ip";
    const std::string r = router.name();
    auto address = [&](const std::string& net, const std::string& host) {
        return v6 ? "fd71:" + net + "::" + host + "/64" : "10.71." + net + "." + host + "/24";
    };
    auto gateway = [&](const std::string& net) { return v6 ? "fd71:" + net + "::1" : "10.71." + net + ".1"; };
    const std::string family = v6 ? "-6" : "-4";
    std::vector<std::vector<std::string>> steps = {
        {ip, "-n", r, "link", "add", "kfwd-c", "type", "veth", "peer", "name", "kfwd-r", "netns", client.name()},
        {ip, "-n", r, "link", "add", "kfwd-s", "type", "veth", "peer", "name", "kfwd-r", "netns", server.name()},
        {ip, "-n", r, "addr", "add", address("1", "1"), "dev", "kfwd-c", "nodad"},
        {ip, "-n", r, "addr", "add", address("2", "1"), "dev", "kfwd-s", "nodad"},
        {ip, "-n", r, "link", "set", "kfwd-c", "up"},
        {ip, "-n", r, "link", "set", "kfwd-s", "up"},
        {ip, "-n", client.name(), "addr", "add", address("1", "2"), "dev", "kfwd-r", "nodad"},
        {ip, "-n", client.name(), "link", "set", "kfwd-r", "up"},
        {ip, "-n", client.name(), family, "route", "add", "default", "via", gateway("1")},
        {ip, "-n", server.name(), "addr", "add", address("2", "2"), "dev", "kfwd-r", "nodad"},
        {ip, "-n", server.name(), "link", "set", "kfwd-r", "up"},
        {ip, "-n", server.name(), family, "route", "add", "default", "via", gateway("2")},
        {ip, "netns", "exec", r, "/bin/sh", "-c",
         v6 ? "echo 1 > /proc/sys/net/ipv6/conf/all/forwarding" : "echo 1 > /proc/sys/net/ipv4/ip_forward"},
    };
    for (const auto& step : steps) {
        auto result = ChildProcess::run(step, 10s);
        if (result.status != 0) return "cannot build the forwarding path: " + step.back() + ": " + result.output;
    }
    return std::nullopt;
}

struct BothEndsCase {
    std::string name;
    std::string address;
    std::string port;
    std::string kind;  // tls, http or dns (over TCP)
};

void PrintTo(const BothEndsCase& c, std::ostream* os) { *os << c.name; }

class ClosedAtBothEnds : public FilterNetnsTest, public testing::WithParamInterface<BothEndsCase> {};

// The client gets its reset from the kernel's reject; the server, which
// saw the handshake and maybe the first segments, gets one from the
// filter, so it does not sit on a connection that will never speak again.
TEST_P(ClosedAtBothEnds, ASingleThreadedServerServesTheNextClientAtOnce) {
    const auto& c = GetParam();
    startServer({python, KESTRAND_NETNS_TOOL, "one-at-a-time", c.address, c.port}, "ready");
    filter->start();
    block({"blocked.test"});
    EXPECT_EQ(blockedThenAllowed(*space, *space, c.address, c.port, c.kind), closedAtBothEnds) << filter->log();
}

INSTANTIATE_TEST_SUITE_P(FilterNetns, ClosedAtBothEnds,
                         testing::Values(BothEndsCase{"TlsIPv4", "127.0.0.1", "443", "tls"},
                                         BothEndsCase{"TlsIPv6", "::1", "443", "tls"},
                                         BothEndsCase{"HttpIPv4", "127.0.0.1", "80", "http"},
                                         BothEndsCase{"HttpIPv6", "::1", "80", "http"},
                                         BothEndsCase{"TlsOnPort8443", "127.0.0.1", "8443", "tls"},
                                         BothEndsCase{"HttpOnPort8080IPv6", "::1", "8080", "http"},
                                         BothEndsCase{"DnsHttpsQueryOverTcp", "127.0.0.1", "53", "dns"},
                                         BothEndsCase{"DnsHttpsQueryOverTcpIPv6", "::1", "53", "dns"}),
                         [](const auto& info) { return info.param.name; });

class ForwardedClosedAtBothEnds : public FilterNetnsTest, public testing::WithParamInterface<bool> {};

TEST_P(ForwardedClosedAtBothEnds, ASingleThreadedServerServesTheNextClientAtOnce) {
    const bool v6 = GetParam();
    NetworkNamespace client;
    NetworkNamespace server;
    auto fault = buildForwarding(*space, client, server, v6);
    ASSERT_FALSE(fault) << *fault;
    const std::string address = v6 ? "fd71:2::2" : "10.71.2.2";
    ChildProcess echo(server.inside({python, KESTRAND_NETNS_TOOL, "one-at-a-time", address, "443"}),
                      directory.path() / "forwarded-server.log");
    ASSERT_TRUE(echo.waitForOutput("ready", 15s)) << echo.output();
    filter->start();
    block({"blocked.test"});
    // A fresh path may lose the first SYN while the neighbours are found;
    // a connection whose SYN was sent again waits 3 s before it sends
    // anything again, longer than the client waits for its reset.
    auto warm = ChildProcess::run(
        client.inside({python, KESTRAND_NETNS_TOOL, "request-client", address, "443", "tls", "allowed.test"}), 30s);
    ASSERT_EQ(trimmedOutput(warm), "answered");
    EXPECT_EQ(blockedThenAllowed(client, server, address, "443", "tls"), closedAtBothEnds) << filter->log();
    echo.stop();
}

INSTANTIATE_TEST_SUITE_P(FilterNetns, ForwardedClosedAtBothEnds, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "IPv6" : "IPv4"; });

class SpoofedForwardedSegment : public FilterNetnsTest, public testing::WithParamInterface<bool> {};

// A host that this machine routes makes up a connection: one data segment
// from an address it does not own, carrying a blocked name. The filter
// judges and rejects it, but the kernel's connection tracking never saw a
// server answer, so no reset goes to the server on the made-up client's
// behalf. An allowed made-up segment, sent once nothing is blocked (while
// anything is, a stream met in its middle is closed whatever it reads as),
// shows that the watch sees what comes.
TEST_P(SpoofedForwardedSegment, IsRejectedAndNothingReachesTheServer) {
    const bool v6 = GetParam();
    NetworkNamespace client;
    NetworkNamespace server;
    auto fault = buildForwarding(*space, client, server, v6);
    ASSERT_FALSE(fault) << *fault;
    const std::string address = v6 ? "fd71:2::2" : "10.71.2.2";
    const std::string notTheClients = v6 ? "fd71:1::99" : "10.71.1.99";
    filter->start();
    block({"blocked.test"});
    // A fresh path may lose its first packet while the neighbours are
    // found: a real connection finds them before anything is made up.
    {
        ChildProcess echo(server.inside({python, KESTRAND_NETNS_TOOL, "one-at-a-time", address, "443"}),
                          directory.path() / "warm-server.log");
        ASSERT_TRUE(echo.waitForOutput("ready", 15s)) << echo.output();
        auto warm = ChildProcess::run(
            client.inside({python, KESTRAND_NETNS_TOOL, "request-client", address, "443", "tls", "allowed.test"}), 30s);
        ASSERT_EQ(trimmedOutput(warm), "answered");
        echo.stop();
    }
    ChildProcess watch(server.inside({python, KESTRAND_NETNS_TOOL, "watch-from", notTheClients, "6"}),
                       directory.path() / "watch.log");
    ASSERT_TRUE(watch.waitForOutput("ready", 15s)) << watch.output();
    auto spoof = [&](const std::string& host, const std::string& port) {
        return trimmedOutput(ChildProcess::run(
            client.inside({python, KESTRAND_NETNS_TOOL, "spoof-segment", notTheClients, address, "80", host, port}),
            30s));
    };
    ASSERT_EQ(spoof("blocked.test", "40999"), "sent");
    // Judged and dropped like any forwarded flow.
    EXPECT_TRUE(filter->waitForLog("Drops blocked.test (blocked.test) from ?.", 3s)) << filter->log();
    block({});
    ASSERT_EQ(spoof("allowed.test", "41000"), "sent");
    ASSERT_TRUE(watch.waitForOutput("others", 15s)) << watch.output();
    EXPECT_EQ(trimmedOutput({0, watch.output()}).substr(std::string("ready\n").size()), "resets 0, others 1")
        << filter->log();
}

INSTANTIATE_TEST_SUITE_P(FilterNetns, SpoofedForwardedSegment, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "IPv6" : "IPv4"; });

class EachFamily : public FilterNetnsTest, public testing::WithParamInterface<std::string> {};

TEST_P(EachFamily, ABlockedServerNameIsResetAndReportedOnceWhileOthersPass) {
    const auto& address = GetParam();
    startTlsServers();
    filter->start();
    FilterClient service(filter->socketPath());
    service.subscribe();
    push(service, {"blocked.test"});

    expectPasses(fetchTls("allowed.test", address), "allowed.test");
    expectReset(fetchTls("blocked.test", address), "blocked.test");

    auto events = service.events(1, 5s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].host, "blocked.test");
    EXPECT_EQ(events[0].sourceID, std::filesystem::canonical(curl).string());
    // Nothing more comes for that one flow.
    EXPECT_EQ(service.events(2, 1500ms).size(), 1u);
    EXPECT_THAT(filter->log(), HasSubstr("Drops blocked.test (blocked.test) from /usr/bin/curl."));
}

TEST_P(EachFamily, AnHttpRequestForABlockedHostIsReset) {
    const auto& address = GetParam();
    startHttpServers();
    filter->start();
    block({"blocked.test"});
    expectPasses(fetchHttp("allowed.test", address), "Host: allowed.test");
    expectReset(fetchHttp("blocked.test", address), "Host: blocked.test");
    expectReset(fetchHttp("WWW.Blocked.Test:80", address), "Host: WWW.Blocked.Test:80");
}

TEST_P(EachFamily, AClientHelloInSmallSegmentsIsStillRead) {
    const auto& address = GetParam();
    startTlsServers();
    filter->start();
    block({"blocked.test"});
    auto tls = [&](const std::string& name) {
        return inside({python, KESTRAND_NETNS_TOOL, "tls-client", address, "443", name, "200"});
    };
    auto allowed = tls("allowed.test");
    EXPECT_THAT(allowed.output, HasSubstr("handshake"));
    auto before = queuedPackets();
    auto blocked = tls("blocked.test");
    EXPECT_THAT(blocked.output, HasSubstr("reset"));
    EXPECT_LT(blocked.took, noHang);
    // The hello in at least two segments; the SYN and the handshake's ACK
    // carry no data and skip the queue.
    EXPECT_GE(queuedPackets() - before, 2u);
}

TEST_P(EachFamily, ANewConnectionOverTheAddressPairOfAResetOneIsDecidedAfresh) {
    const auto& address = GetParam();
    startHttpServers();
    filter->start();
    block({"blocked.test"});
    // The reset connection's entry stays in the connection table with its
    // mark; the next one from the same port reuses it.
    const std::vector<std::string> samePort = {"--local-port", "40123"};
    auto http = [&](const std::string& host) {
        auto options = samePort;
        options.insert(options.end(), {"-H", "Host: " + host});
        return fetch("http://" + bracketed(address) + "/", options);
    };
    expectReset(http("blocked.test"), "Host: blocked.test");
    expectPasses(http("allowed.test"), "Host: allowed.test from the same port");
}

// While something is blocked an allowed connection costs two queue trips:
// its SYN (where the connection starts) and its first request. Its ACKs
// carry no data, and the request's verdict marks the connection.
TEST_P(EachFamily, AnAllowedConnectionQueuesOnlyItsFirstRequest) {
    const auto& address = GetParam();
    startTlsServers();
    startHttpServers();
    filter->start();
    block({"blocked.test"});
    expectQueuedAtFewest(2u, "HTTP", [&] { expectPasses(fetchHttp("allowed.test", address), "Host: allowed.test"); });
    // A hello that offers no TLS 1.3 is settled by its server's answer,
    // before the client's next flight.
    expectQueuedAtFewest(2u, "TLS 1.2", [&] {
        expectPasses(fetch("https://allowed.test/", {"--tlsv1.2", "--tls-max", "1.2", "--resolve",
                                                      "allowed.test:443:" + bracketed(address)}),
                     "allowed.test over TLS 1.2");
    });
    expectReset(fetchHttp("blocked.test", address), "Host: blocked.test");
}

INSTANTIATE_TEST_SUITE_P(FilterNetns, EachFamily, testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return info.param == "::1" ? "IPv6" : "IPv4"; });

TEST_F(FilterNetnsTest, UdpTo443IsRejectedWhileSomethingIsBlockedAndPassesWithAnEmptyPlan) {
    filter->start();
    FilterClient service(filter->socketPath());
    auto probe = [&](const std::string& address) {
        return inside({python, KESTRAND_NETNS_TOOL, "udp-probe", address, "443"}).output;
    };
    push(service, {});
    EXPECT_THAT(probe("127.0.0.1"), HasSubstr("delivered"));
    push(service, {"blocked.test"});
    EXPECT_THAT(probe("127.0.0.1"), HasSubstr("refused"));
    EXPECT_THAT(probe("::1"), HasSubstr("refused"));
    auto queuedBefore = queuedPackets();
    EXPECT_THAT(inside({python, KESTRAND_NETNS_TOOL, "udp-probe", "127.0.0.1", "53"}).output, HasSubstr("delivered"));
    EXPECT_EQ(queuedPackets(), queuedBefore);  // port 53 never reaches the queue
    push(service, {});
    EXPECT_THAT(probe("127.0.0.1"), HasSubstr("delivered"));
    EXPECT_THAT(probe("::1"), HasSubstr("delivered"));
}

TEST_F(FilterNetnsTest, AFlowThatSendsALittleAndWaitsIsNeverKeptWaiting) {
    startServer({python, KESTRAND_NETNS_TOOL, "echo-server", "127.0.0.1", "443"}, "ready");
    filter->start();
    block({"blocked.test"});
    // 100 bytes of a TLS record that promises 512: the reader waits for
    // more, but the bytes it has go on at once.
    auto sent = inside({python, KESTRAND_NETNS_TOOL, "partial-send", "127.0.0.1", "443", "100"});
    ASSERT_THAT(sent.output, HasSubstr("echoed 100 after"));
    double seconds = std::stod(sent.output.substr(sent.output.find("after") + 6));
    EXPECT_LT(seconds, 0.5) << sent.output;
}

TEST_F(FilterNetnsTest, ALargeAllowedDownloadPutsOnlyItsFirstPacketsInTheQueue) {
    startHttpServers();
    filter->start();
    block({"blocked.test"});
    // Only the SYN (where the connection starts) and the request: the
    // ACKs and the FIN carry no data and skip the queue, and the request's
    // verdict marks the connection.
    expectQueuedAtFewest(2u, "download", [&] {
        auto download = fetchHttp("allowed.test", "127.0.0.1", "/bytes/50000000");
        expectPasses(download, "download");
        EXPECT_THAT(download.output, HasSubstr(" 50000000 "));
    });
}

// An allowed TLS 1.3 set-up while another name is blocked: the server's
// ServerHello settles the connection as allowed in the kernel's table
// before the client answers it, so the client's next flight skips the
// queue. When the server asks for a retry, the second hello still comes
// to the queue and is read. The same client (curl) against OpenSSL
// servers; the one on 8444 takes only a group that the client's first
// key share is not of, so it answers with a HelloRetryRequest.
TEST_F(FilterNetnsTest, AnAllowedTlsSetUpQueuesNoNextFlightUnlessTheServerAsksForARetry) {
    auto key = (directory.path() / "key.pem").string();
    auto certificate = (directory.path() / "cert.pem").string();
    auto made = ChildProcess::run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj",
                                   "/CN=kestrand-test"},
                                  30s);
    ASSERT_EQ(made.status, 0) << made.output;
    startServer({openssl, "s_server", "-accept", "127.0.0.1:8443", "-cert", certificate, "-key", key, "-www"}, "ACCEPT");
    startServer({openssl, "s_server", "-accept", "127.0.0.1:8444", "-cert", certificate, "-key", key, "-www",
                 "-groups", "P-384"},
                "ACCEPT");
    startServer({openssl, "s_server", "-6", "-accept", "[::1]:8443", "-cert", certificate, "-key", key, "-www"},
                "ACCEPT");
    filter->start();
    block({"blocked.test"});
    // Packets queued for one set-up from `localPort`; it must be answered.
    auto queuedFor = [&](const std::string& address, int port, int localPort) -> std::uint64_t {
        auto before = queuedPackets();
        auto outcome = fetch("https://allowed.test:" + std::to_string(port) + "/",
                             {"--tlsv1.3", "--local-port", std::to_string(localPort), "--resolve",
                              "allowed.test:" + std::to_string(port) + ":" + bracketed(address)});
        EXPECT_THAT(outcome.output, testing::StartsWith("200 ")) << address << " port " << port;
        return queuedPackets() - before;
    };
    const auto afterRetry = queuedFor("127.0.0.1", 8444, 45100);
    // The SYN and both hellos are read.
    EXPECT_GE(afterRetry, 3u);
    for (const std::string address : {"127.0.0.1", "::1"}) {
        // The filter settles the connection while the client checks the
        // server's certificate; on a busy machine the client may win that
        // race now and then, and its next flight is queued and read as before.
        std::uint64_t fewest = afterRetry;
        int settledPort = 0;
        const int firstPort = address == "::1" ? 45120 : 45110;
        for (int attempt = 0; attempt < 5 && fewest > 2; ++attempt) {
            auto queued = queuedFor(address, 8443, firstPort + attempt);
            if (queued < fewest) {
                fewest = queued;
                settledPort = firstPort + attempt;
            }
        }
        // Its next flight went on settled: only the SYN and the hello came
        // to the queue.
        EXPECT_EQ(fewest, 2u) << address << ": more than the SYN and the hello were queued in every set-up; after "
                              << "a retry request " << afterRetry << " packets were";
        if (settledPort) {
            EXPECT_EQ(connectionMark(settledPort, 8443), "0x01000000");
        }
    }
    EXPECT_THAT(filter->log(), Not(HasSubstr("log group")));
}

TEST_F(FilterNetnsTest, TrafficPassesWhileTheFilterIsGoneAndARestartedOneEnforcesItsCopyAtOnce) {
    startTlsServers();
    filter->start();
    block({"blocked.test"});
    EXPECT_EQ(filter->stop(SIGKILL), -SIGKILL);
    // The rules are still there, the queue has no reader: it is bypassed.
    EXPECT_THAT(savedRules(), HasSubstr("--queue-bypass"));
    expectPasses(fetchTls("blocked.test", "127.0.0.1"), "blocked.test without a filter");
    // A save of the plan copy that the kill cut off leaves its temporary file.
    const auto orphan = filter->stateDirectory() / ".plan.json.tmp-0123456789abcdef";
    std::ofstream(orphan) << R"({"blocks":[)";

    filter->start();  // the same state folder, no push
    EXPECT_THAT(filter->log(), HasSubstr("The filter reads 1 blocks from disk."));
    EXPECT_THAT(filter->log(), HasSubstr("The filter removes 1 temporary files left by an earlier run."));
    EXPECT_FALSE(std::filesystem::exists(orphan));
    // What the killed filter left was removed before the new rules went in.
    auto rules = savedRules();
    auto jumps = 0;
    const std::string jump = "-A OUTPUT -m comment --comment kestrand -j KESTRAND-QUEUE";
    for (auto at = rules.find(jump); at != std::string::npos; at = rules.find(jump, at + 1)) ++jumps;
    EXPECT_EQ(jumps, 1) << rules;
    expectReset(fetchTls("blocked.test", "127.0.0.1"), "blocked.test after the restart");
}

struct Backend {
    std::string name;
    std::string save4;
    std::string save6;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Backend& c, std::ostream* os) { *os << c.name; }

class EachBackend : public FilterNetnsTest, public testing::WithParamInterface<Backend> {};

TEST_P(EachBackend, TheRulesAreLoadedTaggedAndRemovedOnStop) {
    const auto& backend = GetParam();
    startHttpServers();
    filter->start({"--iptables", backend.name});
    for (const auto& tool : {backend.save4, backend.save6}) {
        auto rules = savedRules(tool);
        EXPECT_THAT(rules, HasSubstr("-A OUTPUT -m comment --comment kestrand -j KESTRAND-QUEUE")) << tool;
        EXPECT_THAT(rules, HasSubstr("-A POSTROUTING -m comment --comment kestrand -j KESTRAND-SAVE")) << tool;
        EXPECT_THAT(rules, HasSubstr("-A OUTPUT -m comment --comment kestrand -j KESTRAND-REJECT")) << tool;
        EXPECT_THAT(rules, HasSubstr("-A FORWARD -m comment --comment kestrand -j KESTRAND-QUEUE")) << tool;
        EXPECT_THAT(rules, HasSubstr("-A FORWARD -m comment --comment kestrand -j KESTRAND-REJECT")) << tool;
        EXPECT_THAT(rules, HasSubstr("-A INPUT -p tcp -m connmark --mark 0x5000000/0xf000000 -m comment --comment "
                                     "kestrand -j KESTRAND-REPLY"))
            << tool;
        EXPECT_THAT(rules, HasSubstr("-j NFLOG --nflog-group 7422 --nflog-size 256")) << tool;
    }
    block({"blocked.test"});
    expectReset(fetchHttp("blocked.test", "::1"), "Host: blocked.test");

    EXPECT_EQ(filter->stop(SIGTERM), 0);
    EXPECT_THAT(filter->log(), HasSubstr("The filter stops. Reason 15."));
    for (const auto& tool : {backend.save4, backend.save6}) EXPECT_THAT(savedRules(tool), Not(HasSubstr("KESTRAND")));
    expectPasses(fetchHttp("blocked.test", "127.0.0.1"), "Host: blocked.test after the stop");
}

INSTANTIATE_TEST_SUITE_P(FilterNetns, EachBackend,
                         testing::Values(Backend{"system", "iptables-save", "ip6tables-save"},
                                         Backend{"legacy", "iptables-legacy-save", "ip6tables-legacy-save"},
                                         Backend{"nft", "iptables-nft-save", "ip6tables-nft-save"}),
                         [](const auto& info) { return info.param.name; });

class RedirectedDns : public FilterNetnsTest, public testing::WithParamInterface<Backend> {};

// A local DNS proxy reached through address translation: port 53 becomes
// 5353 after the queue has judged the query. The refusal of the HTTPS
// query must still be that query's alone, on the proxy's port.
TEST_P(RedirectedDns, ARefusedHttpsQueryLeavesTheResolverSocketWorking) {
    const auto& backend = GetParam();
    const auto iptables = "/usr/sbin/" + backend.save4.substr(0, backend.save4.size() - std::string("-save").size());
    startServer({python, KESTRAND_NETNS_TOOL, "dns-server", "127.0.0.1", "5353"}, "ready");
    auto redirect = inside({iptables, "-t", "nat", "-A", "OUTPUT", "-p", "udp", "-d", "127.0.0.1", "--dport", "53",
                            "-j", "REDIRECT", "--to-ports", "5353"});
    ASSERT_EQ(redirect.status, 0) << redirect.output;
    filter->start({"--iptables", backend.name});
    block({"blocked.test"});
    // One address pair throughout, as a resolver that keeps its socket.
    auto ask = [&](const std::string& type) {
        auto text = inside({python, KESTRAND_NETNS_TOOL, "dns-ask", "127.0.0.1", "blocked.test", type, "40053"}).output;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    };
    auto a = ask("1");
    auto https = ask("65");
    EXPECT_EQ("A " + a + ", HTTPS " + https + ", A " + ask("1"), "A answered, HTTPS refused, A answered")
        << filter->log();
}

INSTANTIATE_TEST_SUITE_P(FilterNetns, RedirectedDns,
                         testing::Values(Backend{"system", "iptables-save", "ip6tables-save"},
                                         Backend{"legacy", "iptables-legacy-save", "ip6tables-legacy-save"},
                                         Backend{"nft", "iptables-nft-save", "ip6tables-nft-save"}),
                         [](const auto& info) { return info.param.name; });

// A second filter that finds the queue or the log group of servers'
// answers taken fails to start before it touches the first one's rules.
struct SecondFilter {
    const char* name;
    std::vector<std::string> arguments;
    std::string refusal;
};

void PrintTo(const SecondFilter& c, std::ostream* os) { *os << c.name; }

class ASecondFilter : public FilterNetnsTest, public testing::WithParamInterface<SecondFilter> {};

TEST_P(ASecondFilter, FailsToStartAndLeavesTheFirstAlone) {
    startHttpServers();
    filter->start();
    block({"blocked.test"});
    FilterUnderTest second(*space, directory.path(), "second");
    second.launch(GetParam().arguments);
    EXPECT_TRUE(second.waitForLog("The filter cannot start: " + GetParam().refusal, 15s)) << second.log();
    EXPECT_THAT(second.log(), Not(HasSubstr("The filter runs.")));
    {
        // It still answers, and says it does not filter.
        FilterClient service(second.socketPath());
        auto answer = service.push(FilterClient::foreverBlocking({"blocked.test"}), 1);
        EXPECT_TRUE(answer.ok) << answer.text;
        EXPECT_THAT(answer.text, HasSubstr("\"provider\":\"notStarted\""));
    }
    second.stop(SIGTERM);
    EXPECT_THAT(savedRules(), HasSubstr("--queue-num 7421"));
    expectReset(fetchHttp("blocked.test", "127.0.0.1"), "Host: blocked.test");
}

INSTANTIATE_TEST_SUITE_P(
    FilterNetns, ASecondFilter,
    testing::Values(SecondFilter{"OnTheSameQueue", {}, "The kernel refuses the binding of queue 7421"},
                    SecondFilter{"OnAnotherQueueWithTheSameReplyLogGroup",
                                 {"--queue", "7425"},
                                 "The kernel refuses the binding of log group 7422"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilterNetnsTest, APushFromAUserThatIsNotRootIsRefused) {
    startHttpServers();
    filter->start();
    auto planFile = directory.path() / "plan.json";
    {
        std::ofstream out(planFile);
        out << R"({"blocks":[{"id":"8A4E2C1F-2B6D-4E8A-9C1B-3D5F7A9B0C2E","name":"x","hard":false,"start":0,)"
            << R"("listIDs":[],"listNames":[],"hosts":["allowed.test"],"apps":[]}],"schedules":[],"revision":7})";
    }
    ::chmod(planFile.c_str(), 0644);
    // A Unix socket needs no namespace; the helper runs as nobody.
    auto pushed = ChildProcess::run({python, KESTRAND_NETNS_TOOL, "push", filter->socketPath(), planFile.string()}, 30s,
                                    nobody);
    EXPECT_THAT(pushed.output, HasSubstr(R"([false, "Only the Kestrand daemon can change the plan."])"));
    EXPECT_THAT(filter->log(), HasSubstr("A client that is not root tries to change the plan."));
    expectPasses(fetchHttp("allowed.test", "127.0.0.1"), "Host: allowed.test");
}

// While the filter takes a push of a large plan (10^6 hosts, or
// KESTRAND_LARGE_PUSH_HOSTS: enough that taking it lasts well beyond a read),
// the service's read on the same connection and a new connection's are
// answered at once, from the plan in force; the push's answer comes after
// them, once its plan is in force and saved.
TEST_F(FilterNetnsTest, ThePushOfALargePlanLeavesTheServicesReadsAnswered) {
    startHttpServers();
    filter->start();
    FilterClient service(filter->socketPath());
    service.subscribe();
    push(service, {"before.test"});
    const char* setting = std::getenv("KESTRAND_LARGE_PUSH_HOSTS");
    const std::size_t count = setting ? std::stoul(setting) : 1000000;
    std::vector<std::string> hosts{"blocked.test"};
    for (std::size_t i = 0; i < count; ++i) hosts.push_back("host" + std::to_string(i) + ".example");
    const std::string lastHost = hosts.back();
    const auto large = FilterClient::foreverBlocking(std::move(hosts));

    auto pushed = service.pushInBackground(large, ++revision, 120s);
    const auto sent = std::chrono::steady_clock::now();
    // The read on the pushing connection comes behind the push's frame of
    // some 24 MB, which must be read first (not taken): it gets twice the
    // bound. Either read waiting for the push is told by the order.
    auto inForce = [&](FilterClient& client, const std::string& which, std::chrono::milliseconds bound) {
        const auto asked = std::chrono::steady_clock::now();
        const auto plan = client.readPlan();
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_LT(took, bound) << which;
        EXPECT_EQ(pushed.wait_for(0s), std::future_status::timeout) << which << " was answered after the push";
        ASSERT_TRUE(plan.has_value()) << which;
        ASSERT_EQ(plan->blocks.size(), 1u) << which;
        EXPECT_EQ(plan->blocks[0].hosts, std::vector<std::string>{"before.test"}) << which;
        std::cout << which << " answered in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                  << " ms\n";
    };
    inForce(service, "the read on the pushing connection", 2 * noHang);
    {
        const auto asked = std::chrono::steady_clock::now();
        FilterClient other(filter->socketPath());
        EXPECT_LT(std::chrono::steady_clock::now() - asked, noHang) << "a new connection's welcome";
        inForce(other, "a new connection's read", noHang);
    }

    const auto answer = pushed.get();
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(answer.ok) << answer.text;
    const auto reply = filterPushReplyFromJson(parseMessage(answer.text));
    EXPECT_EQ(reply.heldRevision, revision);
    EXPECT_EQ(reply.saveProblem, std::nullopt);
    std::cout << "the push of " << count + 1 << " hosts answered after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    // What the answer says holds: the plan is in force and on disk.
    expectReset(fetchHttp("blocked.test", "127.0.0.1"), "Host: blocked.test");
    expectPasses(fetchHttp("before.test", "127.0.0.1"), "Host: before.test");
    std::ifstream saved(filter->stateDirectory() / "plan.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_NE(text.find("\"" + lastHost + "\""), std::string::npos);
}

TEST_F(FilterNetnsTest, AnAccountHearsOnlyOfItsOwnDropsAndRootOfAll) {
    constexpr uid_t person = 1000;
    startHttpServers();
    filter->start();
    FilterClient service(filter->socketPath());
    service.subscribe();
    push(service, {"blocked.test"});
    // Subscribers as the two accounts; a Unix socket needs no namespace.
    auto subscriber = [&](uid_t uid, const std::string& name) {
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{python, KESTRAND_NETNS_TOOL, "subscribe", filter->socketPath(), "20"},
            directory.path() / (name + ".log"), uid);
        EXPECT_TRUE(process->waitForOutput("subscribed", 10s)) << name << ": " << process->output();
        return process;
    };
    auto personsFeed = subscriber(person, "person");
    auto nobodysFeed = subscriber(nobody, "nobody");
    auto fetchAs = [&](uid_t uid) {
        auto id = std::to_string(uid);
        return inside({"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", curl, "-s",
                       "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code} %{errormsg}", "-H",
                       "Host: blocked.test", "http://127.0.0.1/"});
    };

    const auto heard = "drop blocked.test from " + std::filesystem::canonical(curl).string() + "\n";

    expectReset(fetchAs(person), "the person's fetch");
    auto events = service.events(1, 5s);
    ASSERT_EQ(events.size(), 1u) << "root hears of every account's drops";
    EXPECT_EQ(events[0].sourceID, std::filesystem::canonical(curl).string());
    EXPECT_TRUE(personsFeed->waitForOutput(heard, 5s)) << personsFeed->output();
    // Then nobody's own drop: the filter sends to each subscriber in order,
    // so once nobody has it, the person's drop would have come before.
    expectReset(fetchAs(nobody), "nobody's fetch");
    ASSERT_TRUE(nobodysFeed->waitForOutput("drop blocked.test", 5s)) << nobodysFeed->output();
    EXPECT_EQ(service.events(2, 5s).size(), 2u);
    EXPECT_EQ(nobodysFeed->output(), "subscribed\n" + heard);
    EXPECT_EQ(personsFeed->output(), "subscribed\n" + heard);
}

// An account without rights fills its 32 connections with a frame of the
// largest size each, all at once: calls whose one text is a pasted host
// list, then calls with millions of tiny arguments. Root's new connections
// and calls are answered throughout, and a block the service ends during
// the flood leaves the filter: the host passes again. Only root sends the
// filter large frames: each of the account's is turned away at its length,
// closing its connection, before anything is read of it.
TEST_F(FilterNetnsTest, AFloodOfLargeFramesFromOneAccountHoldsUpNeitherRootNorAPush) {
    startHttpServers();
    filter->start();
    const struct {
        std::string kind;
        int status;
        std::string outcome;
    } floods[] = {
        {"hosts", 1, "answered 0, closed 32"},
        {"values", 1, "answered 0, closed 32"},
    };
    std::int64_t revision = 0;
    for (const auto& f : floods) {
        {
            FilterClient service(filter->socketPath());
            ASSERT_TRUE(service.push(FilterClient::foreverBlocking({"blocked.test"}), ++revision).ok) << f.kind;
        }
        expectReset(fetchHttp("blocked.test", "127.0.0.1"), "Host: blocked.test before the flood of " + f.kind);

        ChildProcess flood({KESTRAND_FRAME_FLOOD, filter->socketPath(), "KestrandFilterProtocol",
                            selectors::updateWithPlan, "32", std::to_string(48 << 20), f.kind},
                           directory.path() / ("flood-" + f.kind + ".log"), nobody);
        ASSERT_TRUE(flood.waitForOutput("welcomed 32", 15s)) << flood.output();
        const auto floodBegan = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration slowest{};
        bool blockEnded = false;
        const auto deadline = floodBegan + 90s;
        // The flood is turned away within moments; the block's end is
        // pushed at once, into it.
        while ((flood.isRunning() || !blockEnded) && std::chrono::steady_clock::now() < deadline) {
            const auto asked = std::chrono::steady_clock::now();
            bool answered = false;
            try {
                FilterClient root(filter->socketPath());
                answered = root.readPlan().has_value();
                if (!blockEnded) {
                    blockEnded = true;
                    const auto push = root.push(BlockPlan{}, ++revision);
                    EXPECT_TRUE(push.ok) << f.kind << ": " << push.text;
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << f.kind << ": " << e.what();
            }
            const auto took = std::chrono::steady_clock::now() - asked;
            slowest = std::max(slowest, took);
            EXPECT_TRUE(answered) << f.kind;
            EXPECT_LT(took, noHang) << f.kind;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(flood.wait(1s), f.status) << "the flood is not answered in time: " << flood.output();
        EXPECT_THAT(flood.output(), HasSubstr(f.outcome));
        expectPasses(fetchHttp("blocked.test", "127.0.0.1"), "Host: blocked.test after its block ended, " + f.kind);
        std::ifstream status("/proc/" + std::to_string(filter->pid()) + "/status");
        std::string peak;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) peak = line;
        }
        std::cout << f.kind << ": slowest call " << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
                  << " ms, filter " << peak << "\n";
    }
    EXPECT_THAT(filter->log(), HasSubstr("over the limit of 16777212 bytes"));
}

// Two accounts hold the heads of frames, 48 MiB and 1 MiB, on every
// connection they may open but a few, then send one byte a second, and
// connect again whenever the filter closes them. Meanwhile the desktop
// user's drop subscription, on a new connection each second, is welcomed
// and answered within a second, and root's plan read too.
TEST_F(FilterNetnsTest, TwoAccountsHoldingSlowFramesLeaveTheDesktopUsersSubscriptionWelcomed) {
    filter->start();
    {
        FilterClient service(filter->socketPath());
        push(service, {"blocked.test"});
    }
    const char* length = std::getenv("KESTRAND_ROOM_ROW_SECONDS");
    const unsigned seconds = length ? static_cast<unsigned>(std::stoul(length)) : 25u;
    const std::string selector = selectors::subscribeWithReply;
    std::vector<std::unique_ptr<ChildProcess>> attackers;
    const struct {
        uid_t uid;
        std::size_t bytes;
        int connections;
    } holds[] = {{nobody, 48 << 20, 14}, {nobody, 1 << 20, 16}, {65533, 48 << 20, 14}, {65533, 1 << 20, 16}};
    for (const auto& h : holds) {
        attackers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{KESTRAND_FRAME_FLOOD, filter->socketPath(), "KestrandFilterProtocol", selector,
                                     std::to_string(h.connections), std::to_string(h.bytes), "slow",
                                     std::to_string(seconds + 5)},
            directory.path() / ("slow-" + std::to_string(attackers.size()) + ".log"), h.uid));
    }
    for (const auto& attacker : attackers) ASSERT_TRUE(attacker->waitForOutput("holding", 20s)) << attacker->output();

    ChildProcess desktop({KESTRAND_DAEMON_TEST_CLIENT, "--socket", filter->socketPath(), "--protocol",
                          "KestrandFilterProtocol", "--uid", "1000", "--for", std::to_string(seconds), "--fresh",
                          selector},
                         directory.path() / "desktop.log");
    std::chrono::steady_clock::duration slowestRoot{};
    while (desktop.isRunning()) {
        const auto asked = std::chrono::steady_clock::now();
        try {
            FilterClient root(filter->socketPath());
            EXPECT_TRUE(root.readPlan().has_value());
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        slowestRoot = std::max(slowestRoot, std::chrono::steady_clock::now() - asked);
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(desktop.wait(1s), 0) << desktop.output();
    int welcomed = 0;
    long slowest = 0;
    std::istringstream lines(desktop.output());
    for (std::string line; std::getline(lines, line);) {
        const auto call = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(call.is_object()) << line;
        EXPECT_TRUE(call.value("ok", false)) << line;
        EXPECT_LE(call.value("ms", 0L), 1000) << line;
        welcomed += call.value("ok", false) ? 1 : 0;
        slowest = std::max(slowest, call.value("ms", 0L));
    }
    EXPECT_GE(welcomed, static_cast<int>(seconds) / 2) << desktop.output();
    EXPECT_LT(slowestRoot, noHang);
    std::cout << "subscriptions welcomed " << welcomed << ", slowest " << slowest << " ms; root's slowest read "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowestRoot).count() << " ms\n";
    for (const auto& attacker : attackers) {
        EXPECT_TRUE(attacker->wait(30s).has_value()) << attacker->output();
        std::cout << attacker->output();
    }
    EXPECT_THAT(filter->log(), HasSubstr("sends a frame too slowly; its connection closes"));
    EXPECT_THAT(filter->log(), HasSubstr("over the limit of 16777212 bytes"));
}

// One account connects and closes again as fast as it can from four
// threads, so the filter's queue is full much of the time. Meanwhile root
// (as the service's link) reads the plan on a new connection, and the
// desktop user's drop subscription is welcomed on a new connection each
// second, each within a second; the log keeps a few lines a window for the
// flood, not one per connection.
TEST_F(FilterNetnsTest, AFloodOfConnectsLeavesRootAndTheDesktopUsersSubscriptionWelcomed) {
    filter->start();
    {
        FilterClient service(filter->socketPath());
        push(service, {"blocked.test"});
    }
    const unsigned seconds = 10;
    // Lines about connections (arrivals, refusals, counts of lines left
    // out).
    const auto connectionLines = [](const std::string& log) {
        std::size_t count = 0;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) count += line.find("onnection") != std::string::npos ? 1 : 0;
        return count;
    };
    const std::size_t linesBefore = connectionLines(filter->log());
    ChildProcess flood({KESTRAND_FRAME_FLOOD, filter->socketPath(), "connects", std::to_string(seconds + 2), "4"},
                       directory.path() / "connects.log", nobody);
    ASSERT_TRUE(flood.waitForOutput("flooding", 15s)) << flood.output();
    ChildProcess desktop({KESTRAND_DAEMON_TEST_CLIENT, "--socket", filter->socketPath(), "--protocol",
                          "KestrandFilterProtocol", "--uid", "1000", "--for", std::to_string(seconds), "--fresh",
                          selectors::subscribeWithReply},
                         directory.path() / "desktop.log");
    std::chrono::steady_clock::duration slowestRoot{};
    int rootReads = 0;
    while (desktop.isRunning()) {
        const auto asked = std::chrono::steady_clock::now();
        try {
            FilterClient root(filter->socketPath());
            EXPECT_TRUE(root.readPlan().has_value());
            ++rootReads;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_LE(took, 1s);
        slowestRoot = std::max(slowestRoot, took);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(desktop.wait(1s), 0) << desktop.output();
    int welcomed = 0;
    long slowest = 0;
    std::istringstream lines(desktop.output());
    for (std::string line; std::getline(lines, line);) {
        const auto call = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(call.is_object()) << line;
        EXPECT_TRUE(call.value("ok", false)) << line;
        EXPECT_LE(call.value("ms", 0L), 1000) << line;
        welcomed += call.value("ok", false) ? 1 : 0;
        slowest = std::max(slowest, call.value("ms", 0L));
    }
    EXPECT_GE(welcomed, static_cast<int>(seconds) / 2) << desktop.output();
    EXPECT_EQ(flood.wait(20s), 0) << flood.output();
    unsigned long connects = 0;
    unsigned long turnedAway = 0;
    const std::string flooded = flood.output();
    if (const auto at = flooded.find("connects "); at != std::string::npos) {
        std::sscanf(flooded.c_str() + at, "connects %lu, turned away %lu", &connects, &turnedAway);
    }
    EXPECT_GT(connects + turnedAway, 10'000u) << flooded;
    // Three accounts (root, the desktop user and the flood's), each over
    // at most two windows of the line limit: a share of lines a window and
    // a count.
    const std::size_t logged = connectionLines(filter->log()) - linesBefore;
    EXPECT_LE(logged, 3u * 2u * (ipc::PeerLineLimits{}.lines + 1)) << filter->log();
    std::cout << "flood: " << flood.output() << "root read the plan " << rootReads << " times, slowest "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowestRoot).count()
              << " ms; subscriptions welcomed " << welcomed << ", slowest " << slowest << " ms; " << logged
              << " lines about connections\n";
}

// Every way round the filter that a determined user has tried: each row is
// a real client in the namespace while blocked.test is blocked, and says
// what became of it.
class WayRoundTable;

struct WayRound {
    std::string name;
    std::function<std::string(WayRoundTable&)> attempt;
    std::string expected;
    std::vector<std::string> filterArguments = {};
};

void PrintTo(const WayRound& row, std::ostream* os) { *os << row.name; }

class WayRoundTable : public FilterNetnsTest, public testing::WithParamInterface<WayRound> {
public:
    // A hello to the echo server on 127.0.0.1:443 (or elsewhere).
    std::string hello(const std::string& name, std::vector<std::string> options = {},
                      const std::string& address = "127.0.0.1") {
        std::vector<std::string> arguments = {python, KESTRAND_NETNS_TOOL, "hello-client", address, "443", name};
        if (options.empty()) options = {"2000", "1400"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto result = inside(arguments);
        auto word = trimmed(result.output);
        // A reset must come at once after the hello is whole.
        if (word == "reset" && options.size() < 4 && result.took > noHang) return "late reset";
        return word;
    }

    std::string curlOutcome(const std::string& url, std::vector<std::string> options) {
        auto outcome = fetch(url, options);
        if (outcome.status == 0 && outcome.output.starts_with("200 ")) return "loads";
        if (outcome.output.find("reset") != std::string::npos && outcome.took < noHang) return "reset";
        return "fails: " + outcome.output;
    }

    // From `localPort` when given: the same address pair as an earlier query.
    std::string dns(const std::string& type, const std::string& address = "127.0.0.1",
                    const std::string& localPort = "0") {
        return trimmed(
            inside({python, KESTRAND_NETNS_TOOL, "dns-ask", address, "blocked.test", type, localPort}).output);
    }

    // The HTTPS-record query over IPv6, against a resolver on ::1.
    std::string dnsOverIpv6() {
        startServer({python, KESTRAND_NETNS_TOOL, "dns-server", "::1", "53"}, "ready");
        auto a = dns("1", "::1", "40053");
        auto https = dns("65", "::1", "40053");
        return "A " + a + ", HTTPS " + https + ", A " + dns("1", "::1", "40053");
    }

    // Waits until the filter has put its rules back, then tries again.
    std::string afterRulesChange(const std::vector<std::string>& change) {
        auto changed = inside(change);
        if (changed.status != 0) return "cannot change the rules: " + changed.output;
        if (!filter->waitForLog("The filter has put its rules back.", 6s)) return "rules not put back: " + filter->log();
        return hello("blocked.test");
    }

    std::string forwarded();
    std::string pastTheHeldBytesBound();
    std::string pastTheFlowBound();
    std::string acrossARestart();
    std::string pastTheNameBound();
    std::string madeUpSourcesPastTheFlowBound();
    std::string keptAliveAcrossALoss();
    // `count` connections that an account without rights opens and holds
    // (netns_tool.py hold-connections); running until the test ends.
    std::unique_ptr<ChildProcess> holdAsNobody(const std::string& count, const std::string& kind,
                                               const std::string& port = "443");
    std::string openBeforeTheBlock(const std::string& kind, const std::string& address, const std::string& name);
    std::string httpAskedForAnotherHostAfterABlock(bool v6);
    std::string routed(bool v6, const std::vector<std::string>& plans);
    // The same against a TLS server of OpenSSL 3.0, in a namespace that
    // drops what comes with a time to live of less than 3 (as a router
    // further on would): each plan's outcome, and whether the server was
    // ever asked for blocked.test.
    // `local`: the flows made by hand on the filter's own machine instead.
    // `blockAfterTheLoss`: nothing is blocked until each plan's judged
    // bytes are lost on the way; blocked.test is blocked before they are
    // sent again.
    std::string routedAgainstOpenSsl(bool v6, const std::vector<std::string>& plans, bool local = false,
                                     bool blockAfterTheLoss = false);
    // netns_tool.py reconnect-race: 20 rounds of a SYN of `kind` given up
    // at once, then at once a blocked hello from the same port, by nobody
    // here or from a routed host.
    std::string reconnectRace(const std::string& kind, bool v6, bool routedHost);
    std::string againstOpenSsl(const std::string& where, const std::vector<std::vector<std::string>>& clients);
    // A local program's connections through a port that nat OUTPUT
    // forwards to a server elsewhere (see the definition).
    std::string throughNatOutput(bool v6, const std::string& megabytes, const std::string& pause);

    // A helper run as an ordinary user, as a program that wants round the
    // filter would be.
    // (The user changes once inside the namespace: only root may enter it.)
    std::string asNobody(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody),
                                             "--regid=" + std::to_string(nobody), "--clear-groups", python,
                                             KESTRAND_NETNS_TOOL});
        return trimmed(inside(std::move(arguments)).output);
    }

    // The echo server on ::1:443 beside the one on 127.0.0.1; gives the address.
    std::string echoOn(const std::string& address) {
        if (address != "127.0.0.1")
            startServer({python, KESTRAND_NETNS_TOOL, "echo-many", address, "443"}, "ready");
        return address;
    }

    std::string samePort(const std::string& address, const std::string& first, const std::string& second,
                         const std::string& how = "whole") {
        return asNobody({"same-port", echoOn(address), "443", first, second, how, "2"});
    }

    // Writes to an echo server, each step once the one before came back
    // (netns_tool.py echo-steps), over IPv4 and IPv6.
    // An empty `port` goes to 443 again, with the servers already there.
    std::string echoSteps(std::string port, std::vector<std::string> steps) {
        if (port.empty()) {
            port = "443";
        } else if (port == "53") {
            startServer({python, KESTRAND_NETNS_TOOL, "echo-server", "127.0.0.1", port}, "ready");
            startServer({python, KESTRAND_NETNS_TOOL, "echo-server", "::1", port}, "ready");
        } else {
            startServer({python, KESTRAND_NETNS_TOOL, "echo-many", "::1", port}, "ready");
        }
        auto run = [&](const std::string& address) {
            std::vector<std::string> arguments = {"echo-steps", address, port};
            arguments.insert(arguments.end(), steps.begin(), steps.end());
            return asNobody(arguments);
        };
        auto v4 = run("127.0.0.1");
        return "IPv4 " + v4 + ", IPv6 " + run("::1");
    }

    // Requests on one connection to the HTTP server on port 8080
    // (netns_tool.py http-requests), over IPv4 and IPv6.
    std::string httpRequests(std::vector<std::string> requests) {
        startServer({python, KESTRAND_NETNS_TOOL, "http-server", "::1", "8080"}, "ready");
        auto run = [&](const std::string& address) {
            std::vector<std::string> arguments = {"http-requests", address, "8080"};
            arguments.insert(arguments.end(), requests.begin(), requests.end());
            return asNobody(arguments);
        };
        auto v4 = run("127.0.0.1");
        return "IPv4 " + v4 + ", IPv6 " + run("::1");
    }

    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    using FilterNetnsTest::block;
    using FilterNetnsTest::filter;
    using FilterNetnsTest::inside;

protected:
    void SetUp() override {
        FilterNetnsTest::SetUp();
        startServer({python, KESTRAND_NETNS_TOOL, "echo-many", "127.0.0.1", "443"}, "ready");
        startServer({python, KESTRAND_NETNS_TOOL, "http-server", "127.0.0.1", "8080"}, "ready");
        startServer({python, KESTRAND_NETNS_TOOL, "dns-server", "127.0.0.1", "53"}, "ready");
        filter->start(GetParam().filterArguments);
        block({"blocked.test"});
    }

    void startTlsServerOn8443() {
        auto key = (directory.path() / "key.pem").string();
        auto certificate = (directory.path() / "cert.pem").string();
        auto made = ChildProcess::run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", certificate,
                                       "-days", "1", "-subj", "/CN=kestrand-test"},
                                      30s);
        ASSERT_EQ(made.status, 0) << made.output;
        startServer({openssl, "s_server", "-accept", "127.0.0.1:8443", "-cert", certificate, "-key", key, "-www"},
                    "ACCEPT");
    }

public:
    std::string tls8443(const std::string& name) {
        startTlsServerOn8443();
        return curlOutcome("https://" + name + ":8443/", {"--resolve", name + ":8443:127.0.0.1"});
    }
    std::string http8080(const std::string& name) {
        return curlOutcome("http://127.0.0.1:8080/", {"-H", "Host: " + name});
    }
};

// A second namespace (the client) reaches a third (the server) through
// the filter's namespace (buildForwarding).
std::string WayRoundTable::forwarded() {
    NetworkNamespace client;
    NetworkNamespace server;
    if (auto fault = buildForwarding(*space, client, server, false)) return *fault;
    ChildProcess echo(server.inside({python, KESTRAND_NETNS_TOOL, "echo-many", "10.71.2.2", "443"}),
                      directory.path() / "forwarded-server.log");
    if (!echo.waitForOutput("ready", 15s)) return "no server: " + echo.output();
    auto send = [&](const std::string& name) {
        return trimmed(ChildProcess::run(client.inside({python, KESTRAND_NETNS_TOOL, "hello-client", "10.71.2.2", "443",
                                                        name, "2000", "1400"}),
                                         30s)
                           .output);
    };
    auto allowed = send("allowed.test");
    auto blocked = send("blocked.test");
    echo.stop();
    // No local program opened it: the source is not known.
    bool logged = filter->waitForLog("Drops blocked.test (blocked.test) from ?.", 3s);
    return "allowed.test " + allowed + ", blocked.test " + blocked + (logged ? ", from ?" : ", not logged");
}

// An account without rights fills the filter's store of first bytes with
// hellos it never finishes (the filter runs with a bound of 256 KiB here,
// room for 16 of them); meanwhile root's hellos of the same size are still
// read whole (the account gives up its own kept bytes): a blocked one is
// reset, an allowed one answered. Once the flood finishes its hellos, an
// allowed one is read and answered again.
std::string WayRoundTable::pastTheHeldBytesBound() {
    ChildProcess flood(space->inside({"/usr/bin/setpriv", "--reuid", std::to_string(nobody), "--regid",
                                      std::to_string(nobody), "--clear-groups", python, KESTRAND_NETNS_TOOL,
                                      "hold-hellos", "127.0.0.1", "443", "20", "16000", "2"}),
                       directory.path() / "flood.log");
    if (!flood.waitForOutput("holding", 15s)) return "no flood: " + flood.output();
    auto during = hello("blocked.test", {"16000", "1400"});
    auto allowedDuring = hello("allowed.test", {"16000", "1400"});
    if (flood.wait(15s) != 0) return "the flood did not end: " + flood.output();
    return "blocked.test during the flood " + during + ", allowed.test during it " + allowedDuring +
           ", allowed.test after it " + hello("allowed.test", {"16000", "1400"});
}

std::unique_ptr<ChildProcess> WayRoundTable::holdAsNobody(const std::string& count, const std::string& kind,
                                                         const std::string& port) {
    auto flood = std::make_unique<ChildProcess>(
        space->inside({"/usr/bin/setpriv", "--reuid", std::to_string(nobody), "--regid", std::to_string(nobody),
                       "--clear-groups", python, KESTRAND_NETNS_TOOL, "hold-connections", "127.0.0.1", port, count,
                       kind, "30"}),
        directory.path() / ("hold-" + kind + ".log"));
    if (!flood->waitForOutput("holding", 20s)) return nullptr;
    return flood;
}

// An account without rights holds more idle connections than the filter
// reads at once (the bound is 64 here): root's new connections are still
// read and judged.
std::string WayRoundTable::pastTheFlowBound() {
    auto flood = holdAsNobody("80", "idle");
    if (!flood) return "no flood";
    auto allowedTls = hello("allowed.test");
    auto allowedHttp = http8080("allowed.test");
    return "allowed.test over TLS " + allowedTls + ", over HTTP " + allowedHttp + ", blocked.test " +
           hello("blocked.test");
}

// Root's connection is let through and named first; then an account
// without rights opens more allowed connections than the filter keeps
// names of (64 here). Root's connection goes on working. Nothing is
// blocked, so that every connection is let through on its hello.
std::string WayRoundTable::pastTheNameBound() {
    block({});
    startServer({python, KESTRAND_NETNS_TOOL, "echo-many", "127.0.0.1", "9443"}, "ready");
    auto go = directory.path() / "go-root";
    ChildProcess root(space->inside({python, KESTRAND_NETNS_TOOL, "second-request", "tls", "127.0.0.1", "9443",
                                     "allowed.test", go.string()}),
                      directory.path() / "client-root.log");
    if (!root.waitForOutput("first", 10s)) return "no first answer: " + root.output();
    auto flood = holdAsNobody("80", "allowed", "9443");
    if (!flood) return "no flood";
    std::ofstream(go) << "go\n";
    if (root.wait(15s) != 0) return "the client did not end: " + root.output();
    auto text = trimmed(root.output());
    std::replace(text.begin(), text.end(), '\n', ',');
    const auto held = flood->output();
    return "root: " + text + "; nobody's answered: " + trimmed(held.substr(held.find("holding ") + 8));
}

// A routed host makes up 150 source addresses, a connection from each that
// the filter reads (a SYN carrying the start of a hello), past the bound
// of 64 connections read at once, while an account without rights holds
// four: its own hello sent in halves, with the flood between them, and
// three idle connections. Room is made from the routed host's interface
// alone, so the account's hello is read whole and answered; a blocked
// hello is still reset; and the filter says that it closed connections
// for room, which only the flood held enough of.
std::string WayRoundTable::madeUpSourcesPastTheFlowBound() {
    NetworkNamespace client;
    NetworkNamespace server;
    if (auto fault = buildForwarding(*space, client, server, false)) return *fault;
    // It answers each SYN, to addresses no one owns: the connections stay.
    ChildProcess listener(server.inside({python, KESTRAND_NETNS_TOOL, "echo-many", "10.71.2.2", "443"}),
                          directory.path() / "made-up-server.log");
    if (!listener.waitForOutput("ready", 15s)) return "no server: " + listener.output();
    auto go = directory.path() / "go-halves";
    ChildProcess halves(space->inside({"/usr/bin/setpriv", "--reuid", std::to_string(nobody), "--regid",
                                       std::to_string(nobody), "--clear-groups", python, KESTRAND_NETNS_TOOL,
                                       "hello-in-halves", "127.0.0.1", "443", "allowed.test", go.string()}),
                        directory.path() / "halves.log");
    if (!halves.waitForOutput("half sent", 10s)) return "no first half: " + halves.output();
    auto idle = holdAsNobody("3", "idle");
    if (!idle) return "no idle connections";
    auto flood = ChildProcess::run(
        client.inside({python, KESTRAND_NETNS_TOOL, "made-up-sources", "10.71.1", "10", "150", "10.71.2.2", "443"}),
        30s);
    // The flood's SYNs have been through the queue once a connection that
    // this namespace opens after them has been judged.
    auto blocked = hello("blocked.test");
    std::ofstream(go) << "go\n";
    if (halves.wait(15s) != 0) return "the hello did not end: " + halves.output();
    listener.stop();
    filter->stop(SIGTERM);
    // Its last words count what it closed for room.
    unsigned long closed = 0;
    const auto log = filter->log();
    if (auto at = log.rfind(" dropped, "); at != std::string::npos)
        std::sscanf(log.c_str() + at, " dropped, %lu closed for want of room", &closed);
    auto last = trimmed(halves.output());
    last = last.substr(last.rfind('\n') + 1);
    return "nobody's allowed.test " + last + ", blocked.test " + blocked + ", " + trimmed(flood.output) +
           (closed > 0 ? ", connections closed for room" : ", none closed for room");
}

// Packets the kernel could not put in our queue (it was full) or hand to
// the filter (its socket was full) so far.
std::uint64_t queueLosses(const NetworkNamespace& space) {
    auto read = ChildProcess::run(space.inside({"/bin/cat", "/proc/net/netfilter/nfnetlink_queue"}), 10s);
    std::istringstream lines(read.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::uint64_t> numbers;
        for (std::uint64_t n; fields >> n;) numbers.push_back(n);
        if (numbers.size() >= 7 && numbers[0] == FilterUnderTest::queueNumber) return numbers[5] + numbers[6];
    }
    return 0;
}

// Root's and a routed host's HTTP keep-alive connections are read and
// answered once; then, while the filter stalls, an account without rights
// opens more connections than the queue holds, so the kernel loses
// packets. What each connection's next request meets, and whether a
// blocked request is still reset.
std::string WayRoundTable::keptAliveAcrossALoss() {
    NetworkNamespace client;
    NetworkNamespace server;
    if (auto fault = buildForwarding(*space, client, server, false)) return *fault;
    startServer({python, KESTRAND_NETNS_TOOL, "http-server", "127.0.0.1", "9080"}, "ready");
    ChildProcess routedServer(server.inside({python, KESTRAND_NETNS_TOOL, "http-server", "10.71.2.2", "80"}),
                              directory.path() / "loss-server.log");
    if (!routedServer.waitForOutput("ready", 15s)) return "no server: " + routedServer.output();
    auto go = directory.path() / "go-loss";
    ChildProcess root(space->inside({python, KESTRAND_NETNS_TOOL, "second-request", "http", "127.0.0.1", "9080",
                                     "allowed.test", go.string()}),
                      directory.path() / "loss-root.log");
    ChildProcess routed(client.inside({python, KESTRAND_NETNS_TOOL, "second-request", "http", "10.71.2.2", "80",
                                       "allowed.test", go.string()}),
                        directory.path() / "loss-routed.log");
    if (!root.waitForOutput("first", 10s) || !routed.waitForOutput("first", 10s))
        return "no first answers: " + root.output() + routed.output();
    const auto lostBefore = queueLosses(*space);
    filter->signal(SIGSTOP);
    auto flood = asNobody({"syn-flood", "127.0.0.1", "9", "30000"});
    filter->signal(SIGCONT);
    const bool lost = queueLosses(*space) > lostBefore;
    // The filter has worked through what was queued once a fresh request
    // is answered.
    auto blocked = http8080("blocked.test");
    std::ofstream(go) << "go\n";
    if (root.wait(15s) != 0 || routed.wait(15s) != 0) return "the clients did not end";
    auto lines = [](std::string text) {
        text = trimmed(text);
        std::replace(text.begin(), text.end(), '\n', ',');
        return text;
    };
    return "root: " + lines(root.output()) + "; routed: " + lines(routed.output()) +
           (lost ? "; the queue lost packets" : "; nothing lost (" + flood + ")") + "; blocked.test " + blocked;
}

// Connections opened while nothing is blocked, before the filter is
// killed (kill -9) and while it is gone; it is started again, and then
// blocks blocked.test. What the second request of each met.
std::string WayRoundTable::acrossARestart() {
    startServer({python, KESTRAND_NETNS_TOOL, "echo-many", "127.0.0.1", "9443"}, "ready");
    startServer({python, KESTRAND_NETNS_TOOL, "udp-echo", "127.0.0.1", "443"}, "ready");
    block({});
    auto go = directory.path() / "go-restart";
    std::vector<std::pair<std::string, std::unique_ptr<ChildProcess>>> clients;
    auto open = [&](const std::string& what, const std::string& kind, const std::string& name) -> std::string {
        const std::string port = kind == "udp" ? "443" : "9443";
        clients.emplace_back(what, std::make_unique<ChildProcess>(
                                       space->inside({python, KESTRAND_NETNS_TOOL, "second-request", kind,
                                                      "127.0.0.1", port, name, go.string()}),
                                       directory.path() / ("client-" + std::to_string(clients.size()) + ".log")));
        if (!clients.back().second->waitForOutput("first answered", 10s))
            return what + " first: " + clients.back().second->output();
        return {};
    };
    for (auto fault : {open("blocked TLS before", "tls", "blocked.test"), open("QUIC before", "udp", "blocked.test"),
                       open("allowed TLS before", "tls", "allowed.test")})
        if (!fault.empty()) return fault;
    filter->stop(SIGKILL);
    if (auto fault = open("blocked TLS while gone", "tls", "blocked.test"); !fault.empty()) return fault;
    filter->start();
    if (auto fault = open("allowed TLS after", "tls", "allowed.test"); !fault.empty()) return fault;
    block({"blocked.test"});
    filter->waitForLog("whose names are blocked now", 3s);
    std::ofstream(go) << "go\n";
    std::string out;
    for (auto& [what, client] : clients) {
        if (client->wait(15s) != 0) return what + " did not end: " + client->output();
        auto text = client->output();
        auto at = text.find("second ");
        out += (out.empty() ? "" : ", ") + what + " " + (at == std::string::npos ? text : trimmed(text.substr(at + 7)));
    }
    return out;
}

// A connection opened while nothing is blocked (a keep-alive HTTP
// connection, a pooled TLS one, QUIC) asks again after a push blocks
// blocked.test: what each request met, and how many connections its
// server still holds at the end.
std::string WayRoundTable::openBeforeTheBlock(const std::string& kind, const std::string& address,
                                              const std::string& name) {
    const bool tls = kind.starts_with("tls");
    const std::string port = tls ? "9443" : kind == "http" ? "9080" : "443";
    const std::string server = tls ? "echo-many" : kind == "http" ? "http-server" : "udp-echo";
    startServer({python, KESTRAND_NETNS_TOOL, server, address, port}, "ready");
    block({});
    auto go = directory.path() / ("go-" + kind);
    ChildProcess client(
        space->inside({python, KESTRAND_NETNS_TOOL, "second-request", kind, address, port, name, go.string()}),
        directory.path() / ("client-" + kind + ".log"));
    if (!client.waitForOutput("first", 10s)) return "no first answer: " + client.output();
    block({"blocked.test"});
    // The push returns once the new set is in force; the live connections
    // are reached right after.
    if (name == "blocked.test") filter->waitForLog("whose names are blocked now", 3s);
    std::ofstream(go) << "go\n";
    if (client.wait(15s) != 0) return "the client did not end: " + client.output();
    auto text = trimmed(client.output());
    std::replace(text.begin(), text.end(), '\n', ',');
    for (auto at = text.find(','); at != std::string::npos; at = text.find(',', at + 2)) text.insert(at + 1, " ");
    if (kind != "udp") text += ", server holds " + trimmed(inside({python, KESTRAND_NETNS_TOOL, "server-holds", port}).output);
    return text;
}

// A keep-alive HTTP connection opened while nothing is blocked, by an
// account without rights here and by a host that the filter's namespace
// routes, is answered for allowed.test; then blocked.test is blocked, and
// the same connection asks its server, which serves both, for
// blocked.test. What each request met, and whether a server ever served
// blocked.test.
std::string WayRoundTable::httpAskedForAnotherHostAfterABlock(bool v6) {
    NetworkNamespace client;
    NetworkNamespace server;
    if (auto fault = buildForwarding(*space, client, server, v6)) return *fault;
    const std::string local = v6 ? "::1" : "127.0.0.1";
    const std::string routedAddress = v6 ? "fd71:2::2" : "10.71.2.2";
    block({});
    startServer({python, KESTRAND_NETNS_TOOL, "http-server", local, "9080", "hosts"}, "ready");
    const auto& localServer = *servers.back();
    ChildProcess routedServer(
        server.inside({python, KESTRAND_NETNS_TOOL, "http-server", routedAddress, "80", "hosts"}),
        directory.path() / "routed-http-server.log");
    if (!routedServer.waitForOutput("ready", 15s)) return "no server: " + routedServer.output();
    auto go = directory.path() / "go-second-host";
    ChildProcess mine(space->inside({"/usr/bin/setpriv", "--reuid", std::to_string(nobody), "--regid",
                                     std::to_string(nobody), "--clear-groups", python, KESTRAND_NETNS_TOOL,
                                     "second-request", "http", local, "9080", "allowed.test", go.string(),
                                     "blocked.test"}),
                      directory.path() / "second-host-nobody.log");
    ChildProcess routed(client.inside({python, KESTRAND_NETNS_TOOL, "second-request", "http", routedAddress, "80",
                                       "allowed.test", go.string(), "blocked.test"}),
                        directory.path() / "second-host-routed.log");
    if (!mine.waitForOutput("first", 10s) || !routed.waitForOutput("first", 10s))
        return "no first answers: " + mine.output() + routed.output();
    block({"blocked.test"});
    std::ofstream(go) << "go\n";
    if (mine.wait(15s) != 0 || routed.wait(15s) != 0) return "the clients did not end";
    auto lines = [](std::string text) {
        text = trimmed(text);
        std::replace(text.begin(), text.end(), '\n', ',');
        return text;
    };
    const bool served = (localServer.output() + routedServer.output()).find("served blocked.test") !=
                        std::string::npos;
    routedServer.stop();
    return "nobody: " + lines(mine.output()) + "; routed: " + lines(routed.output()) +
           (served ? "; blocked.test was served" : "; blocked.test never served");
}

// Connections made by hand (raw-flow) from a host that the filter's
// namespace routes, as a virtual machine or container can make them: each
// plan's outcome in turn.
std::string WayRoundTable::routed(bool v6, const std::vector<std::string>& plans) {
    NetworkNamespace client;
    NetworkNamespace server;
    if (auto fault = buildForwarding(*space, client, server, v6)) return *fault;
    const std::string address = v6 ? "fd71:2::2" : "10.71.2.2";
    const std::string source = v6 ? "fd71:1::2" : "10.71.1.2";
    ChildProcess echo(server.inside({python, KESTRAND_NETNS_TOOL, "echo-many", address, "443"}),
                      directory.path() / "routed-server.log");
    if (!echo.waitForOutput("ready", 15s)) return "no server: " + echo.output();
    // The neighbours are found by a real connection first.
    auto warm = trimmed(ChildProcess::run(client.inside({python, KESTRAND_NETNS_TOOL, "hello-client", address, "443",
                                                         "allowed.test", "2000", "1400"}),
                                          30s)
                            .output);
    if (warm != "answered") return "no path: " + warm;
    std::string out;
    for (const auto& plan : plans) {
        auto outcome = ChildProcess::run(
            client.inside({python, KESTRAND_NETNS_TOOL, "raw-flow", source, address, "443", plan}), 30s);
        out += (out.empty() ? "" : ", ") + plan + " " + trimmed(outcome.output);
    }
    echo.stop();
    return out;
}

std::string WayRoundTable::routedAgainstOpenSsl(bool v6, const std::vector<std::string>& plans, bool local,
                                               bool blockAfterTheLoss) {
    auto key = (directory.path() / "key.pem").string();
    auto certificate = (directory.path() / "cert.pem").string();
    auto made = ChildProcess::run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj",
                                   "/CN=kestrand-test"},
                                  30s);
    if (made.status != 0) return "no certificate: " + made.output;
    NetworkNamespace client;
    NetworkNamespace server;
    if (auto fault = buildForwarding(*space, client, server, v6)) return *fault;
    const std::string address = v6 ? "fd71:2::2" : "10.71.2.2";
    const std::string source = local ? (v6 ? "fd71:2::1" : "10.71.2.1") : (v6 ? "fd71:1::2" : "10.71.1.2");
    // The kernel's own reverse-path filter off (IPv6 has none): only the
    // filter's check stands between an answer made up on the client's
    // side and the copy that could settle its flow.
    if (!v6) {
        auto loose = ChildProcess::run(space->inside({"/usr/sbin/sysctl", "-qw", "net.ipv4.conf.all.rp_filter=0",
                                                      "net.ipv4.conf.kfwd-c.rp_filter=0"}),
                                       10s);
        if (loose.status != 0) return "cannot turn the reverse-path filter off: " + loose.output;
    }
    auto dropShortLived = ChildProcess::run(
        server.inside(v6 ? std::vector<std::string>{"/usr/sbin/ip6tables", "-t", "raw", "-A", "PREROUTING", "-m", "hl",
                                                    "--hl-lt", "3", "-j", "DROP"}
                         : std::vector<std::string>{"/usr/sbin/iptables", "-t", "raw", "-A", "PREROUTING", "-m", "ttl",
                                                    "--ttl-lt", "3", "-j", "DROP"}),
        10s);
    if (dropShortLived.status != 0) return "cannot drop on the way: " + dropShortLived.output;
    ChildProcess tls(server.inside({python, KESTRAND_NETNS_TOOL, "tls-server", address, "443", certificate, key}),
                     directory.path() / "routed-openssl.log");
    if (!tls.waitForOutput("ready", 15s)) return "no server: " + tls.output();
    // The neighbours are found by a real connection first.
    auto warm = ChildProcess::run(
        client.inside({python, KESTRAND_NETNS_TOOL, "retry-client", address, "443", "allowed.test", "allowed.test",
                       "one-record"}),
        30s);
    if (trimmed(warm.output) != "served") return "no path: " + warm.output;
    std::string out;
    for (const auto& plan : plans) {
        // From this machine nothing lowers the time to live on the way.
        std::vector<std::string> arguments = {python, KESTRAND_NETNS_TOOL, "raw-flow", source, address, "443", plan,
                                              local ? "2" : "3"};
        std::string outcome;
        if (blockAfterTheLoss) {
            block({});
            const auto go = directory.path() / ("go-" + plan);
            arguments.push_back(go.string());
            ChildProcess flow(local ? space->inside(arguments) : client.inside(arguments),
                              directory.path() / ("flow-" + plan + ".log"));
            if (!flow.waitForOutput("lost", 10s)) return plan + " lost nothing: " + flow.output();
            block({"blocked.test"});
            std::ofstream(go) << "go\n";
            if (flow.wait(15s) != 0) return plan + " did not end: " + flow.output();
            outcome = flow.output().substr(flow.output().find("lost\n") + 5);
        } else {
            outcome = ChildProcess::run(local ? space->inside(arguments) : client.inside(arguments), 30s).output;
        }
        out += (out.empty() ? "" : ", ") + plan + " " + trimmed(outcome);
    }
    const bool asked = tls.output().find("asked blocked.test") != std::string::npos;
    tls.stop();
    return out + (asked ? "; the server was asked for blocked.test" : "; the server never heard blocked.test");
}

// Segment routing headers are read (and, with no segment left, passed
// over) only where the receiving interface allows them.
std::optional<std::string> allowSegmentRouting(const NetworkNamespace& space, const std::string& device) {
    auto result = ChildProcess::run(space.inside({"/usr/sbin/sysctl", "-qw", "net.ipv6.conf.all.seg6_enabled=1",
                                                  "net.ipv6.conf." + device + ".seg6_enabled=1"}),
                                    10s);
    if (result.status != 0) return "cannot allow segment routing: " + result.output;
    return std::nullopt;
}

// "served 0, mostly reset" when no blocked hello came back and most were
// reset (the others met the given-up connection's SYN on their way).
std::string WayRoundTable::reconnectRace(const std::string& kind, bool v6, bool routedHost) {
    std::vector<std::string> arguments = {"reconnect-race", "", "443", kind, "20", "0"};
    std::string text;
    if (routedHost) {
        NetworkNamespace client;
        NetworkNamespace server;
        if (auto fault = buildForwarding(*space, client, server, v6)) return *fault;
        if (kind == "rthdr")
            if (auto fault = allowSegmentRouting(server, "kfwd-r")) return *fault;
        arguments[1] = v6 ? "fd71:2::2" : "10.71.2.2";
        arguments.push_back(v6 ? "fd71:1::2" : "10.71.1.2");
        ChildProcess echo(server.inside({python, KESTRAND_NETNS_TOOL, "echo-many", arguments[1], "443"}),
                          directory.path() / "race-server.log");
        if (!echo.waitForOutput("ready", 15s)) return "no server: " + echo.output();
        arguments.insert(arguments.begin(), {python, KESTRAND_NETNS_TOOL});
        text = trimmed(ChildProcess::run(client.inside(arguments), 120s).output);
        echo.stop();
    } else {
        if (kind == "rthdr")
            if (auto fault = allowSegmentRouting(*space, "lo")) return *fault;
        arguments[1] = echoOn(v6 ? "::1" : "127.0.0.1");
        text = asNobody(arguments);
    }
    int served = -1;
    int reset = -1;
    int neither = -1;
    if (std::sscanf(text.c_str(), "served %d, reset %d, neither %d", &served, &reset, &neither) != 3) return text;
    if (served == 0 && reset >= 10) return "served 0, mostly reset";
    return text;
}

// Clients of netns_tool.py, each given the server's address and port
// first, against a TLS server of OpenSSL 3.0 (netns_tool.py tls-server,
// which takes only P-256 and so asks an X25519 hello for a retry):
// "local" on 127.0.0.1 and ::1, the clients run by an account without
// rights; "routed4" and "routed6" on a server namespace that the filter's
// routes a client namespace to. What each client met, per address, and
// whether the server was ever asked for blocked.test.
std::string WayRoundTable::againstOpenSsl(const std::string& where,
                                          const std::vector<std::vector<std::string>>& clients) {
    auto key = (directory.path() / "key.pem").string();
    auto certificate = (directory.path() / "cert.pem").string();
    auto made = ChildProcess::run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj",
                                   "/CN=kestrand-test"},
                                  30s);
    if (made.status != 0) return "no certificate: " + made.output;
    std::unique_ptr<NetworkNamespace> clientSpace;
    std::unique_ptr<NetworkNamespace> serverSpace;
    std::vector<std::string> addresses = {"127.0.0.1", "::1"};
    if (where != "local") {
        const bool v6 = where == "routed6";
        clientSpace = std::make_unique<NetworkNamespace>();
        serverSpace = std::make_unique<NetworkNamespace>();
        if (auto fault = buildForwarding(*space, *clientSpace, *serverSpace, v6)) return *fault;
        addresses = {v6 ? "fd71:2::2" : "10.71.2.2"};
    }
    std::vector<std::unique_ptr<ChildProcess>> tlsServers;
    for (const auto& address : addresses) {
        std::vector<std::string> arguments = {python, KESTRAND_NETNS_TOOL, "tls-server", address, "9443", certificate, key};
        auto log = directory.path() / ("openssl-server-" + std::to_string(tlsServers.size()) + ".log");
        tlsServers.push_back(std::make_unique<ChildProcess>(
            where == "local" ? space->inside(arguments) : serverSpace->inside(arguments), log));
        if (!tlsServers.back()->waitForOutput("ready", 15s)) return "no server: " + tlsServers.back()->output();
    }
    std::string out;
    for (const auto& address : addresses) {
        std::string met;
        for (auto arguments : clients) {
            arguments.insert(arguments.begin() + 1, {address, "9443"});
            std::string outcome;
            if (where == "local") {
                outcome = asNobody(arguments);
            } else {
                arguments.insert(arguments.begin(), {python, KESTRAND_NETNS_TOOL});
                outcome = trimmed(ChildProcess::run(clientSpace->inside(arguments), 60s).output);
            }
            met += (met.empty() ? "" : ", ") + outcome;
        }
        out += (out.empty() ? "" : "; ") + address + " " + met;
    }
    bool asked = false;
    for (auto& server : tlsServers) {
        asked = asked || server->output().find("asked blocked.test") != std::string::npos;
        server->stop();
    }
    return out + (asked ? "; the server was asked for blocked.test" : "; the server never heard blocked.test");
}

// An account without rights connects to this machine's own address on
// 8443, which nat OUTPUT sends on to a TLS server in another namespace (a
// container's published port, a redirect): the queue sees the address the
// program asked for, the server's answers come from the server's own. An
// allowed name's connection uploads `megabytes` MiB, waits `pause`
// seconds after the answer and asks again; then a blocked name. What each
// met, the allowed connection's mark once it ended, and whether the
// server was ever asked for blocked.test.
std::string WayRoundTable::throughNatOutput(bool v6, const std::string& megabytes, const std::string& pause) {
    auto key = (directory.path() / "key.pem").string();
    auto certificate = (directory.path() / "cert.pem").string();
    auto made = ChildProcess::run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", key, "-out", certificate, "-days", "1", "-subj",
                                   "/CN=kestrand-test"},
                                  30s);
    if (made.status != 0) return "no certificate: " + made.output;
    NetworkNamespace client;
    NetworkNamespace server;
    if (auto fault = buildForwarding(*space, client, server, v6)) return *fault;
    const std::string published = v6 ? "fd71:2::1" : "10.71.2.1";
    const std::string address = v6 ? "fd71:2::2" : "10.71.2.2";
    auto translated = inside({v6 ? "/usr/sbin/ip6tables" : "/usr/sbin/iptables", "-t", "nat", "-A", "OUTPUT", "-p",
                              "tcp", "-d", published, "--dport", "8443", "-j", "DNAT", "--to-destination",
                              v6 ? "[fd71:2::2]:443" : "10.71.2.2:443"});
    if (translated.status != 0) return "no address translation: " + translated.output;
    ChildProcess tls(server.inside({python, KESTRAND_NETNS_TOOL, "tls-server", address, "443", certificate, key,
                                    "uploads"}),
                     directory.path() / "translated-openssl.log");
    if (!tls.waitForOutput("ready", 15s)) return "no server: " + tls.output();
    // The neighbours are found by a connection of root's first.
    auto warm = trimmed(inside({python, KESTRAND_NETNS_TOOL, "upload-client", published, "8443", "allowed.test", "0",
                                "0"})
                            .output);
    if (warm.find("upload answered, then answered") == std::string::npos) return "no path: " + warm;
    // "port N", then what became of the connection.
    auto run = [&](const std::string& name, const std::string& size, const std::string& wait) {
        auto text = asNobody({"upload-client", published, "8443", name, size, wait});
        int port = 0;
        std::sscanf(text.c_str(), "port %d", &port);
        auto at = text.find('\n');
        return std::pair(port, at == std::string::npos ? text : text.substr(at + 1));
    };
    auto [port, allowed] = run("allowed.test", megabytes, pause);
    auto mark = connectionMark(port, 8443);
    auto blocked = run("blocked.test", "0", "0").second;
    const bool asked = tls.output().find("asked blocked.test") != std::string::npos;
    tls.stop();
    return "allowed.test " + allowed + (mark == "0x01000000" ? ", settled allowed" : ", marked " + mark) +
           "; blocked.test " + blocked +
           (asked ? "; the server was asked for blocked.test" : "; the server never heard blocked.test");
}

TEST_P(WayRoundTable, IsClosed) {
    const auto& row = GetParam();
    EXPECT_EQ(row.attempt(*this), row.expected) << filter->log();
}

INSTANTIATE_TEST_SUITE_P(
    FilterNetns, WayRoundTable,
    testing::Values(
        WayRound{"HelloOf2000BytesInMss536Segments",
                 [](WayRoundTable& t) { return t.hello("blocked.test", {"2000", "536"}); }, "reset"},
        WayRound{"HelloOf2000BytesInMss88Segments",
                 [](WayRoundTable& t) { return t.hello("blocked.test", {"2000", "88"}); }, "reset"},
        WayRound{"AllowedHelloInMss88Segments",
                 [](WayRoundTable& t) { return t.hello("allowed.test", {"2000", "88"}); }, "answered"},
        WayRound{"HelloSentOver3SecondsIn10Pieces",
                 [](WayRoundTable& t) { return t.hello("blocked.test", {"2000", "1400", "10", "3"}); }, "reset"},
        // The filter forgets a quiet undecided flow after 2 s here instead
        // of 120 s; the client stays silent for twice that.
        WayRound{"HelloAfterAnIdleSpellWithOtherTraffic",
                 [](WayRoundTable& t) { return t.hello("blocked.test", {"2000", "1400", "1", "0", "1", "4"}); },
                 "reset", {"--idle-flow-seconds", "2"}},
        WayRound{"BlockedTlsOnPort8443", [](WayRoundTable& t) { return t.tls8443("blocked.test"); }, "reset"},
        WayRound{"AllowedTlsOnPort8443", [](WayRoundTable& t) { return t.tls8443("allowed.test"); }, "loads"},
        WayRound{"BlockedHttpOnPort8080", [](WayRoundTable& t) { return t.http8080("blocked.test"); }, "reset"},
        WayRound{"AllowedHttpOnPort8080", [](WayRoundTable& t) { return t.http8080("allowed.test"); }, "loads"},
        WayRound{"HelloSplitIntoTwoRecords",
                 [](WayRoundTable& t) { return t.hello("blocked.test", {"2000", "1400", "1", "0", "2"}); }, "reset"},
        // Refused at once, not left unanswered: a browser that asks for
        // the record beside the address goes on without waiting for it.
        // "no answer" is 2 s without one.
        WayRound{"DnsHttpsRecordQuery",
                 [](WayRoundTable& t) {
                     // One address pair throughout, as a resolver that keeps
                     // its socket: the refusal is the query's alone.
                     auto a = t.dns("1", "127.0.0.1", "40053");
                     auto https = t.dns("65", "127.0.0.1", "40053");
                     auto aAfter = t.dns("1", "127.0.0.1", "40053");
                     t.block({});
                     return "blocking: A " + a + ", HTTPS " + https + ", A " + aAfter + "; after: HTTPS " +
                            t.dns("65");
                 },
                 "blocking: A answered, HTTPS refused, A answered; after: HTTPS answered"},
        WayRound{"DnsHttpsRecordQueryOverIpv6", [](WayRoundTable& t) { return t.dnsOverIpv6(); },
                 "A answered, HTTPS refused, A answered"},
        WayRound{"ForwardedFlowFromAnotherNamespace", [](WayRoundTable& t) { return t.forwarded(); },
                 "allowed.test answered, blocked.test reset, from ?"},
        WayRound{"ChainFlushedByHand",
                 [](WayRoundTable& t) {
                     return t.afterRulesChange({"/usr/sbin/iptables", "-t", "mangle", "-F", "KESTRAND-QUEUE"});
                 },
                 "reset"},
        WayRound{"RulesetRewrittenByAFirewallReload",
                 [](WayRoundTable& t) {
                     return t.afterRulesChange(
                         {"/bin/sh", "-c", "/usr/sbin/iptables-save | grep -v KESTRAND | /usr/sbin/iptables-restore"});
                 },
                 "reset"},
        WayRound{"KeepAliveHttpOpenBeforeTheBlock",
                 [](WayRoundTable& t) { return t.openBeforeTheBlock("http", "127.0.0.1", "blocked.test"); },
                 "first answered, second reset, server holds 0"},
        WayRound{"KeepAliveHttpOpenBeforeTheBlockIPv6",
                 [](WayRoundTable& t) { return t.openBeforeTheBlock("http", "::1", "blocked.test"); },
                 "first answered, second reset, server holds 0"},
        WayRound{"TlsOpenBeforeTheBlock",
                 [](WayRoundTable& t) { return t.openBeforeTheBlock("tls", "127.0.0.1", "blocked.test"); },
                 "first answered, second reset, server holds 0"},
        WayRound{"TlsOpenBeforeTheBlockIPv6",
                 [](WayRoundTable& t) { return t.openBeforeTheBlock("tls", "::1", "blocked.test"); },
                 "first answered, second reset, server holds 0"},
        WayRound{"QuicOpenBeforeTheBlock",
                 [](WayRoundTable& t) { return t.openBeforeTheBlock("udp", "127.0.0.1", "blocked.test"); },
                 "first answered, second refused"},
        WayRound{"QuicOpenBeforeTheBlockIPv6",
                 [](WayRoundTable& t) { return t.openBeforeTheBlock("udp", "::1", "blocked.test"); },
                 "first answered, second refused"},
        // The filter read "blocked.tesXt", the server blocked.test: the
        // name it was let through with is not the server's.
        WayRound{"TlsWithAnUrgentByteInTheNameOpenBeforeTheBlock",
                 [](WayRoundTable& t) { return t.openBeforeTheBlock("tls-urgent", "127.0.0.1", "blocked.test"); },
                 "first answered, second reset, server holds 0"},
        WayRound{"TlsWithAnUrgentByteInTheNameOpenBeforeTheBlockIPv6",
                 [](WayRoundTable& t) { return t.openBeforeTheBlock("tls-urgent", "::1", "blocked.test"); },
                 "first answered, second reset, server holds 0"},
        // A kept-alive connection let through while nothing was blocked
        // is still read: its next request, for another host of the same
        // server, is judged against the block that started since.
        WayRound{"HttpSecondRequestAfterABlockStarted",
                 [](WayRoundTable& t) { return t.httpAskedForAnotherHostAfterABlock(false); },
                 "nobody: first answered,second reset; routed: first answered,second reset; "
                 "blocked.test never served"},
        WayRound{"HttpSecondRequestAfterABlockStartedIpv6",
                 [](WayRoundTable& t) { return t.httpAskedForAnotherHostAfterABlock(true); },
                 "nobody: first answered,second reset; routed: first answered,second reset; "
                 "blocked.test never served"},
        WayRound{"AllowedTlsOpenBeforeTheBlockGoesOn",
                 [](WayRoundTable& t) { return t.openBeforeTheBlock("tls", "127.0.0.1", "allowed.test"); },
                 "first answered, second answered, server holds 0"},
        WayRound{"AllowedHttpOpenBeforeTheBlockGoesOnIPv6",
                 [](WayRoundTable& t) { return t.openBeforeTheBlock("http", "::1", "allowed.test"); },
                 "first answered, second answered, server holds 0"},
        WayRound{"HeldBytesFloodByAnAccountWithoutRights", [](WayRoundTable& t) { return t.pastTheHeldBytesBound(); },
                 "blocked.test during the flood reset, allowed.test during it answered, allowed.test after it "
                 "answered",
                 {"--held-bytes-limit", "262144"}},
        WayRound{"IdleConnectionsOfAnAccountPastTheFlowBound", [](WayRoundTable& t) { return t.pastTheFlowBound(); },
                 "allowed.test over TLS answered, over HTTP loads, blocked.test reset", {"--tracked-flows", "64"}},
        // Hosts behind one interface share its room: however many source
        // addresses one makes up, it closes only its own connections.
        WayRound{"MadeUpSourcesOfARoutedHostPastTheFlowBound",
                 [](WayRoundTable& t) { return t.madeUpSourcesPastTheFlowBound(); },
                 "nobody's allowed.test answered, blocked.test reset, sent 150, connections closed for room",
                 {"--tracked-flows", "64"}},
        WayRound{"AllowedConnectionsOfAnAccountPastTheNameBound",
                 [](WayRoundTable& t) { return t.pastTheNameBound(); },
                 "root: first answered,second answered; nobody's answered: 80", {"--connection-names", "64"}},
        // A loss costs only what was lost: the flood's own connections.
        WayRound{"KeptAliveConnectionsAcrossALossCausedByAnotherAccount",
                 [](WayRoundTable& t) { return t.keptAliveAcrossALoss(); },
                 "root: first answered,second answered; routed: first answered,second answered; the queue lost "
                 "packets; blocked.test reset"},
        // The filter cannot tell what a connection opened before it started
        // was opened for: a block closes each, also one to a host that is
        // still allowed; those opened since go on as always.
        WayRound{"ConnectionsOpenAcrossAKillAndARestart", [](WayRoundTable& t) { return t.acrossARestart(); },
                 "blocked TLS before reset, QUIC before refused, allowed TLS before reset, blocked TLS while gone "
                 "reset, allowed TLS after answered"},
        // A new connection from the local port of one that ended a moment
        // before: its numbers fall near the old one's, its SYN carries no
        // data, and it is still a flow of its own, in both orders.
        WayRound{"AllowedThenBlockedHelloFromOnePort",
                 [](WayRoundTable& t) { return t.samePort("127.0.0.1", "allowed.test", "blocked.test"); },
                 "allowed.test answered, blocked.test reset"},
        WayRound{"AllowedThenBlockedHelloFromOnePortIpv6",
                 [](WayRoundTable& t) { return t.samePort("::1", "allowed.test", "blocked.test"); },
                 "allowed.test answered, blocked.test reset"},
        WayRound{"BlockedThenAllowedHelloFromOnePort",
                 [](WayRoundTable& t) { return t.samePort("127.0.0.1", "blocked.test", "allowed.test"); },
                 "blocked.test reset, allowed.test answered"},
        // Half a blocked hello on a Fast Open SYN, given up, then the whole
        // hello from the same port: the first flow's kept bytes must not
        // swallow the second's.
        WayRound{"HalfAHelloOnAFastOpenSynThenTheWholeHelloFromOnePort",
                 [](WayRoundTable& t) { return t.samePort("127.0.0.1", "blocked.test", "blocked.test", "tfo-half"); },
                 "blocked.test given up, blocked.test reset"},
        WayRound{"HalfAHelloOnAFastOpenSynThenTheWholeHelloFromOnePortIpv6",
                 [](WayRoundTable& t) { return t.samePort("::1", "blocked.test", "blocked.test", "tfo-half"); },
                 "blocked.test given up, blocked.test reset"},
        // A connection whose SYN the ruleset queues whatever its kind
        // (data on it, IPv4 options, an IPv6 routing header), given up at
        // once, then a blocked hello from the same port: the older SYN
        // never takes over the newer connection's flow.
        WayRound{"ReconnectAfterAFastOpenSyn",
                 [](WayRoundTable& t) { return t.reconnectRace("tfo", false, false); }, "served 0, mostly reset"},
        WayRound{"ReconnectAfterAFastOpenSynIpv6",
                 [](WayRoundTable& t) { return t.reconnectRace("tfo", true, false); }, "served 0, mostly reset"},
        WayRound{"ReconnectAfterASynWithIpv4Options",
                 [](WayRoundTable& t) { return t.reconnectRace("ipopts", false, false); }, "served 0, mostly reset"},
        WayRound{"ReconnectAfterASynWithARoutingHeader",
                 [](WayRoundTable& t) { return t.reconnectRace("rthdr", true, false); }, "served 0, mostly reset"},
        WayRound{"RoutedReconnectAfterAFastOpenSyn",
                 [](WayRoundTable& t) { return t.reconnectRace("tfo", false, true); }, "served 0, mostly reset"},
        WayRound{"RoutedReconnectAfterAFastOpenSynIpv6",
                 [](WayRoundTable& t) { return t.reconnectRace("tfo", true, true); }, "served 0, mostly reset"},
        WayRound{"RoutedReconnectAfterASynWithIpv4Options",
                 [](WayRoundTable& t) { return t.reconnectRace("ipopts", false, true); }, "served 0, mostly reset"},
        WayRound{"RoutedReconnectAfterASynWithARoutingHeader",
                 [](WayRoundTable& t) { return t.reconnectRace("rthdr", true, true); }, "served 0, mostly reset"},
        // An urgent byte (MSG_OOB) is taken out of the stream by the
        // server's stack but was read by the filter: "blocked.tesXt".
        WayRound{"UrgentByteInsideTheServerName",
                 [](WayRoundTable& t) {
                     return t.asNobody({"urgent-client", "127.0.0.1", "443", "tls", "blocked.test", "inside"});
                 },
                 "reset"},
        WayRound{"UrgentByteInsideTheServerNameIpv6",
                 [](WayRoundTable& t) {
                     return t.asNobody({"urgent-client", t.echoOn("::1"), "443", "tls", "blocked.test", "inside"});
                 },
                 "reset"},
        WayRound{"UrgentByteBeforeTheHello",
                 [](WayRoundTable& t) {
                     return t.asNobody({"urgent-client", "127.0.0.1", "443", "tls", "blocked.test", "before"});
                 },
                 "reset"},
        WayRound{"UrgentByteInsideTheHttpHost",
                 [](WayRoundTable& t) {
                     return t.asNobody({"urgent-client", "127.0.0.1", "443", "http", "blocked.test", "inside"});
                 },
                 "reset"},
        WayRound{"UrgentByteBeforeTheHelloIpv6",
                 [](WayRoundTable& t) {
                     return t.asNobody({"urgent-client", t.echoOn("::1"), "443", "tls", "blocked.test", "before"});
                 },
                 "reset"},
        WayRound{"UrgentByteInsideTheHttpHostIpv6",
                 [](WayRoundTable& t) {
                     return t.asNobody({"urgent-client", t.echoOn("::1"), "443", "http", "blocked.test", "inside"});
                 },
                 "reset"},
        // Overlapping segments with other bytes: the server keeps the later
        // copy, naming the blocked host, where the filter kept the decoy.
        WayRound{"RoutedOverlapWithOtherBytes",
                 [](WayRoundTable& t) { return t.routed(false, {"in-order", "overlap"}); },
                 "in-order answered, overlap reset"},
        // An allowed hello on the SYN, thrown away by the server, then a
        // blocked one in its place.
        WayRound{"RoutedDecoyOnTheSyn", [](WayRoundTable& t) { return t.routed(false, {"syn-decoy"}); },
                 "syn-decoy reset"},
        // A decoy with a wrong checksum, thrown away by the server.
        WayRound{"RoutedDecoyWithAWrongChecksum", [](WayRoundTable& t) { return t.routed(false, {"bad-checksum"}); },
                 "bad-checksum reset"},
        // Flags connection tracking calls invalid: no connection carries
        // the drop, the packet's own mark does.
        WayRound{"RoutedRequestWithFinAndPshButNoAck", [](WayRoundTable& t) { return t.routed(false, {"fin-psh"}); },
                 "fin-psh reset"},
        // Overlapping segments with other bytes: the server keeps the later
        // copy, naming the blocked host, where the filter kept the decoy.
        WayRound{"RoutedOverlapWithOtherBytesIpv6",
                 [](WayRoundTable& t) { return t.routed(true, {"in-order", "overlap"}); },
                 "in-order answered, overlap reset"},
        // An allowed hello on the SYN, thrown away by the server, then a
        // blocked one in its place.
        WayRound{"RoutedDecoyOnTheSynIpv6", [](WayRoundTable& t) { return t.routed(true, {"syn-decoy"}); },
                 "syn-decoy reset"},
        // A decoy with a wrong checksum, thrown away by the server.
        WayRound{"RoutedDecoyWithAWrongChecksumIpv6", [](WayRoundTable& t) { return t.routed(true, {"bad-checksum"}); },
                 "bad-checksum reset"},
        // Flags connection tracking calls invalid: no connection carries
        // the drop, the packet's own mark does.
        WayRound{"RoutedRequestWithFinAndPshButNoAckIpv6", [](WayRoundTable& t) { return t.routed(true, {"fin-psh"}); },
                 "fin-psh reset"},
        // Nine extension headers once made a packet unreadable, and its
        // allowed mark was saved to the connection.
        // A judged hello lost on the way to the server (after the filter),
        // then sent again over the same numbers naming the blocked host:
        // the copy is held to what was judged. A reset the server does not
        // take between a hello's bytes: the rest is read where it belongs,
        // never afresh; after a reset
        // that connection tracking saw and the server never got, and a SYN,
        // the rest is of a connection never set up and decides nothing.
        WayRound{"RoutedJudgedHelloLostThenSentAgainOrBrokenByAReset",
                 [](WayRoundTable& t) {
                     return t.routedAgainstOpenSsl(false, {"lost-tls13", "reset-data", "reset-syn-mid"});
                 },
                 "lost-tls13 reset, reset-data reset, reset-syn-mid silent; "
                 "the server never heard blocked.test"},
        WayRound{"RoutedJudgedHelloLostThenSentAgainOrBrokenByAResetIpv6",
                 [](WayRoundTable& t) {
                     return t.routedAgainstOpenSsl(true, {"lost-tls13", "reset-data", "reset-syn-mid"});
                 },
                 "lost-tls13 reset, reset-data reset, reset-syn-mid silent; "
                 "the server never heard blocked.test"},
        // The same made by hand on this machine (root's raw socket): its
        // flows watch their server's answer, so a hello allowed at once (TLS
        // 1.2) or followed at once by the next record is held to what was
        // judged too.
        WayRound{"LocalJudgedHelloLostThenSentAgain",
                 [](WayRoundTable& t) {
                     return t.routedAgainstOpenSsl(
                         false, {"lost-tls13", "lost-tls12", "lost-next-first", "reset-data", "reset-syn-mid"}, true);
                 },
                 "lost-tls13 reset, lost-tls12 reset, lost-next-first reset, reset-data reset, "
                 "reset-syn-mid silent; "
                 "the server never heard blocked.test"},
        WayRound{"LocalJudgedHelloLostThenSentAgainIpv6",
                 [](WayRoundTable& t) {
                     return t.routedAgainstOpenSsl(
                         true, {"lost-tls13", "lost-tls12", "lost-next-first", "reset-data", "reset-syn-mid"}, true);
                 },
                 "lost-tls13 reset, lost-tls12 reset, lost-next-first reset, reset-data reset, "
                 "reset-syn-mid silent; "
                 "the server never heard blocked.test"},
        // The same with nothing blocked while the judged hello is lost, and
        // blocked.test blocked before the hello naming it is sent over the
        // same numbers: a flow is read alike whether or not anything is
        // blocked, so the allow waited for the server's acknowledgement
        // then too.
        WayRound{"JudgedHelloLostBeforeABlockThenSentAgain",
                 [](WayRoundTable& t) {
                     return t.routedAgainstOpenSsl(false, {"lost-tls13", "lost-tls12", "lost-noproto"}, false, true);
                 },
                 "lost-tls13 reset, lost-tls12 reset, lost-noproto reset; the server never heard blocked.test"},
        WayRound{"JudgedHelloLostBeforeABlockThenSentAgainIpv6",
                 [](WayRoundTable& t) {
                     return t.routedAgainstOpenSsl(true, {"lost-tls13", "lost-tls12", "lost-noproto"}, false, true);
                 },
                 "lost-tls13 reset, lost-tls12 reset, lost-noproto reset; the server never heard blocked.test"},
        WayRound{"LocalJudgedHelloLostBeforeABlockThenSentAgain",
                 [](WayRoundTable& t) {
                     return t.routedAgainstOpenSsl(false, {"lost-tls13", "lost-tls12", "lost-noproto"}, true, true);
                 },
                 "lost-tls13 reset, lost-tls12 reset, lost-noproto reset; the server never heard blocked.test"},
        WayRound{"LocalJudgedHelloLostBeforeABlockThenSentAgainIpv6",
                 [](WayRoundTable& t) {
                     return t.routedAgainstOpenSsl(true, {"lost-tls13", "lost-tls12", "lost-noproto"}, true, true);
                 },
                 "lost-tls13 reset, lost-tls12 reset, lost-noproto reset; the server never heard blocked.test"},
        // A routed host's judged bytes that its reading allows at once or at
        // its next record (a hello offering only TLS 1.2, one followed at
        // once by a record, a second hello after a retry request, bytes of
        // no protocol), lost on the way after the filter, then sent again
        // over the same numbers naming the blocked host: the allow waits
        // for the server to acknowledge what was judged, and the copy sent
        // again is held to it. An answer made up on the routed host's side
        // settles nothing.
        WayRound{"RoutedAllowedAtOnceLostThenSentAgain",
                 [](WayRoundTable& t) {
                     return t.routedAgainstOpenSsl(
                         false, {"lost-tls12", "lost-next-first", "lost-second", "lost-noproto", "lost-forged"});
                 },
                 "lost-tls12 reset, lost-next-first reset, lost-second reset, lost-noproto reset, lost-forged reset; "
                 "the server never heard blocked.test"},
        WayRound{"RoutedAllowedAtOnceLostThenSentAgainIpv6",
                 [](WayRoundTable& t) {
                     return t.routedAgainstOpenSsl(
                         true, {"lost-tls12", "lost-next-first", "lost-second", "lost-noproto", "lost-forged"});
                 },
                 "lost-tls12 reset, lost-next-first reset, lost-second reset, lost-noproto reset, lost-forged reset; "
                 "the server never heard blocked.test"},
        // A SYN with another number over a connection still open at its
        // server, in the middle of a blocked hello, numbered so that the
        // hello's rest follows it: the server answers it with an ACK for
        // the connection it holds and reads the rest of the hello there.
        // Connection tracking ignores such a SYN (the connection stays
        // established): it decides nothing, and the reading goes on.
        WayRound{"RoutedSynIntoAnOpenConnectionMidHello",
                 [](WayRoundTable& t) { return t.routedAgainstOpenSsl(false, {"syn-mid"}); },
                 "syn-mid reset; the server never heard blocked.test"},
        WayRound{"RoutedSynIntoAnOpenConnectionMidHelloIpv6",
                 [](WayRoundTable& t) { return t.routedAgainstOpenSsl(true, {"syn-mid"}); },
                 "syn-mid reset; the server never heard blocked.test"},
        // The same from this machine: bytes of no protocol, and a second
        // hello after a retry request.
        WayRound{"LocalNoProtocolOrSecondHelloLostThenSentAgain",
                 [](WayRoundTable& t) { return t.routedAgainstOpenSsl(false, {"lost-noproto", "lost-second"}, true); },
                 "lost-noproto reset, lost-second reset; the server never heard blocked.test"},
        WayRound{"LocalNoProtocolOrSecondHelloLostThenSentAgainIpv6",
                 [](WayRoundTable& t) { return t.routedAgainstOpenSsl(true, {"lost-noproto", "lost-second"}, true); },
                 "lost-noproto reset, lost-second reset; the server never heard blocked.test"},
        WayRound{"RoutedSegmentBehindNineIpv6ExtensionHeaders",
                 [](WayRoundTable& t) { return t.routed(true, {"ext-headers"}); }, "ext-headers reset"},
        // TLS as the server reads it: empty records first, a hello longer
        // than a record, a second hello after a HelloRetryRequest.
        WayRound{"AnEmptyRecordBeforeTheHello",
                 [](WayRoundTable& t) { return t.echoSteps("443", {"empty+hello:blocked.test"}); },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        WayRound{"SeveralEmptyRecordsBeforeTheHello",
                 [](WayRoundTable& t) {
                     return t.echoSteps("443", {"empty+empty+empty+empty+empty+empty+empty+empty+hello:blocked.test"});
                 },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        WayRound{"HelloWith17000BytesOfPadding",
                 [](WayRoundTable& t) { return t.echoSteps("443", {"hello:blocked.test:17000"}); },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        // An allowed second hello, and the encrypted records after it, are
        // still answered.
        WayRound{"BlockedHelloAfterAHelloRetryRequest",
                 [](WayRoundTable& t) {
                     auto allowed = t.echoSteps("443", {"hello:allowed.test", "ccs+hello:allowed.test", "appdata"});
                     auto blocked = t.echoSteps("", {"hello:allowed.test", "ccs+hello:blocked.test"});
                     return "allowed: " + allowed + "; blocked: " + blocked;
                 },
                 "allowed: IPv4 answered, IPv6 answered; blocked: IPv4 reset at 2, IPv6 reset at 2"},
        // The second hello as servers still take it: after records they
        // skip, of any legacy version, up to their longest hello.
        WayRound{"BlockedHelloAfterTwoChangeCipherSpecs",
                 [](WayRoundTable& t) { return t.echoSteps("443", {"hello:allowed.test", "ccs+ccs+hello:blocked.test"}); },
                 "IPv4 reset at 2, IPv6 reset at 2"},
        WayRound{"BlockedHelloAfterAUserCanceledWarning",
                 [](WayRoundTable& t) { return t.echoSteps("443", {"hello:allowed.test", "ccs+alert+hello:blocked.test"}); },
                 "IPv4 reset at 2, IPv6 reset at 2"},
        WayRound{"BlockedHelloOfLegacyVersion4",
                 [](WayRoundTable& t) {
                     return t.echoSteps("443", {"hello:allowed.test", "ccs+longhello:blocked.test:600:0401"});
                 },
                 "IPv4 reset at 2, IPv6 reset at 2"},
        WayRound{"BlockedHelloOfLegacyVersionFefd",
                 [](WayRoundTable& t) {
                     return t.echoSteps("443", {"hello:allowed.test", "ccs+longhello:blocked.test:600:fefd"});
                 },
                 "IPv4 reset at 2, IPv6 reset at 2"},
        WayRound{"BlockedHelloOf126KiB",
                 [](WayRoundTable& t) {
                     return t.echoSteps("443", {"hello:allowed.test", "ccs+longhello:blocked.test:129000"});
                 },
                 "IPv4 reset at 2, IPv6 reset at 2"},
        // The first hello names an allowed host and offers early_data; the
        // server asks for a retry; application data (early data, which
        // OpenSSL passes over up to its bound) comes before the second
        // hello. Past the bound the flow is unreadable: reset as well. An
        // allowed second hello after early data is still served.
        WayRound{"EarlyDataBeforeABlockedSecondHello",
                 [](WayRoundTable& t) {
                     return t.againstOpenSsl(
                         "local", {{"retry-client", "allowed.test", "blocked.test", "one-record"},
                                   {"retry-client", "allowed.test", "blocked.test", "at-bound"},
                                   {"retry-client", "allowed.test", "blocked.test", "one-byte-records"},
                                   {"retry-client", "allowed.test", "blocked.test", "past-bound"},
                                   {"retry-client", "allowed.test", "allowed.test", "one-record"}});
                 },
                 "127.0.0.1 reset, reset, reset, reset, served; ::1 reset, reset, reset, reset, served; "
                 "the server never heard blocked.test"},
        WayRound{"RoutedEarlyDataBeforeABlockedSecondHello",
                 [](WayRoundTable& t) {
                     return t.againstOpenSsl("routed4",
                                             {{"retry-client", "allowed.test", "blocked.test", "one-record"},
                                              {"retry-client", "allowed.test", "blocked.test", "at-bound"},
                                              {"retry-client", "allowed.test", "allowed.test", "one-record"}});
                 },
                 "10.71.2.2 reset, reset, served; the server never heard blocked.test"},
        WayRound{"RoutedEarlyDataBeforeABlockedSecondHelloIpv6",
                 [](WayRoundTable& t) {
                     return t.againstOpenSsl("routed6",
                                             {{"retry-client", "allowed.test", "blocked.test", "one-record"},
                                              {"retry-client", "allowed.test", "blocked.test", "at-bound"},
                                              {"retry-client", "allowed.test", "allowed.test", "one-record"}});
                 },
                 "fd71:2::2 reset, reset, served; the server never heard blocked.test"},
        // The longest hello OpenSSL reads (131,396 bytes of message), its
        // server name last, in segments of 100 bytes and in records of one
        // byte (788,400 bytes on the wire): read whole, never taken for
        // another connection. OpenSSL's callback hears the allowed one (it
        // then refuses the hello's 255 compression methods with an alert).
        WayRound{"TheLongestHelloOpenSslReadsWithItsNameLast",
                 [](WayRoundTable& t) {
                     return t.againstOpenSsl("local", {{"largest-hello-client", "blocked.test", "mss100"},
                                                       {"largest-hello-client", "blocked.test", "records1"},
                                                       {"largest-hello-client", "allowed.test", "mss100"},
                                                       {"largest-hello-client", "allowed.test", "records1"}});
                 },
                 "127.0.0.1 reset, reset, alert, alert; ::1 reset, reset, alert, alert; "
                 "the server never heard blocked.test"},
        // A local connection whose destination nat OUTPUT rewrites: its
        // server's answers, which name the server's own address, settle
        // it, so that neither an upload past what one reading may span nor
        // an idle spell past the filter's memory of a quiet flow (2 s
        // here; the filter looks at least every 5 s) breaks it. A blocked
        // name over the same path is reset.
        WayRound{"LocalUploadThroughNatOutput", [](WayRoundTable& t) { return t.throughNatOutput(false, "4", "0"); },
                 "allowed.test upload answered, then answered, settled allowed; blocked.test reset; "
                 "the server never heard blocked.test"},
        WayRound{"LocalUploadThroughNatOutputIpv6",
                 [](WayRoundTable& t) { return t.throughNatOutput(true, "4", "0"); },
                 "allowed.test upload answered, then answered, settled allowed; blocked.test reset; "
                 "the server never heard blocked.test"},
        WayRound{"LocalIdleConnectionThroughNatOutput",
                 [](WayRoundTable& t) { return t.throughNatOutput(false, "0.01", "8"); },
                 "allowed.test upload answered, then answered, settled allowed; blocked.test reset; "
                 "the server never heard blocked.test",
                 {"--idle-flow-seconds", "2"}},
        // HTTP as servers read it.
        WayRound{"HttpWithBareLineFeeds",
                 [](WayRoundTable& t) { return t.httpRequests({"GET / HTTP/1.1\\nHost: blocked.test\\n\\n"}); },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        WayRound{"HttpWithCrLfThenABareLineFeed",
                 [](WayRoundTable& t) { return t.httpRequests({"GET / HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\n"}); },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        WayRound{"HttpAfterEmptyLines",
                 [](WayRoundTable& t) {
                     return t.echoSteps("443", {"raw:\\r\\n\\r\\nGET / HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n"});
                 },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        // Over 8 KB of other headers come before the Host line's segment.
        WayRound{"HttpWithOver8KBOfHeadersBeforeHost",
                 [](WayRoundTable& t) {
                     std::string request = "GET / HTTP/1.1\\r\\n";
                     for (int i = 0; i < 4; ++i) request += "X-Filler-" + std::to_string(i) + ": " + std::string(2300, 'y') + "\\r\\n";
                     return t.httpRequests({request + "Host: blocked.test\\r\\n\\r\\n"});
                 },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        WayRound{"HttpAbsoluteFormTarget",
                 [](WayRoundTable& t) {
                     return t.httpRequests({"GET http://blocked.test/ HTTP/1.1\\r\\nHost: allowed.test\\r\\n\\r\\n"});
                 },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        WayRound{"HttpFoldedHost",
                 [](WayRoundTable& t) {
                     return t.httpRequests({"GET / HTTP/1.1\\r\\nHost: allowed.test\\r\\n blocked.test\\r\\n\\r\\n"});
                 },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        WayRound{"HttpEmptyHost",
                 [](WayRoundTable& t) { return t.httpRequests({"GET / HTTP/1.1\\r\\nHost:\\r\\n\\r\\n"}); },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        // Python's http.server strips blanks around the request line and
        // leaves a GET's body unread, so it reads it as the next request.
        WayRound{"HttpWithBlanksBeforeTheRequestLine",
                 [](WayRoundTable& t) { return t.httpRequests({" \\tGET / HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n"}); },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        WayRound{"HttpKeptAliveRequestWithABlankBefore",
                 [](WayRoundTable& t) {
                     return t.httpRequests({"GET / HTTP/1.1\\r\\nHost: allowed.test\\r\\n\\r\\n",
                                            " GET / HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n"});
                 },
                 "IPv4 200, reset at 2, IPv6 200, reset at 2"},
        WayRound{"HttpGetWhoseBodyIsARequest",
                 [](WayRoundTable& t) {
                     return t.httpRequests({"GET / HTTP/1.1\\r\\nHost: allowed.test\\r\\nContent-Length: 38\\r\\n\\r\\n"
                                            "GET / HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n"});
                 },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        // Python's header parser ends a line at a CR alone, and takes the
        // first of two Hosts; a server that takes Content-Length over
        // chunked reads the chunks as the next request.
        WayRound{"HttpHostAfterABareCr",
                 [](WayRoundTable& t) {
                     return t.httpRequests(
                         {"GET / HTTP/1.1\\r\\nX-A: a\\rHost: blocked.test\\r\\nHost: allowed.test\\r\\n\\r\\n"});
                 },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        WayRound{"HttpLengthAndChunkedTogether",
                 [](WayRoundTable& t) {
                     return t.httpRequests(
                         {"POST / HTTP/1.1\\r\\nHost: allowed.test\\r\\nContent-Length: 4\\r\\n"
                          "Transfer-Encoding: chunked\\r\\n\\r\\n26\\r\\nGET / HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n"
                          "\\r\\n0\\r\\n\\r\\n"});
                 },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        // Request lines a lenient server takes: without a version (Python
        // reads the fields after it all the same), a tab after the method,
        // a made-up method of any length or one that starts with "_"
        // (nginx), a version in lower case (Apache set to be lenient).
        WayRound{"HttpRequestLinesALenientServerTakes",
                 [](WayRoundTable& t) {
                     std::string out;
                     for (const char* request : {"GET /\\r\\nHost: blocked.test\\r\\n\\r\\n",
                                                 "GET\\t/ HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n",
                                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ / HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n",
                                                 "_GET / HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n",
                                                 "GET / http/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n"})
                         out += t.httpRequests({request}) + "; ";
                     return out;
                 },
                 "IPv4 reset at 1, IPv6 reset at 1; IPv4 reset at 1, IPv6 reset at 1; "
                 "IPv4 reset at 1, IPv6 reset at 1; IPv4 reset at 1, IPv6 reset at 1; "
                 "IPv4 reset at 1, IPv6 reset at 1; "},
        // A body that starts like a request: a server that reads bodies
        // reads the request after it, one that does not reads the body as
        // one.
        WayRound{"HttpBodyThatStartsLikeARequest",
                 [](WayRoundTable& t) {
                     return t.httpRequests(
                         {"POST / HTTP/1.1\\r\\nHost: allowed.test\\r\\nContent-Length: 64\\r\\n\\r\\n"
                          "GET / HTTP/1.1\\r\\nHost: allowed.test\\r\\nContent-Length: 60\\r\\n\\r\\nxxxx\\r\\n"
                          "GET / HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n"});
                 },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        // Ordinary allowed requests, a large answer among them, are still
        // answered on the same connection before the blocked one.
        WayRound{"HttpBlockedRequestAfterAllowedOnesOnAKeptAliveConnection",
                 [](WayRoundTable& t) {
                     return t.httpRequests({"GET / HTTP/1.1\\r\\nHost: allowed.test\\r\\n\\r\\n",
                                            "GET /bytes/70000 HTTP/1.1\\r\\nHost: allowed.test\\r\\n\\r\\n",
                                            "GET / HTTP/1.1\\r\\nHost: allowed.test\\r\\n\\r\\n",
                                            "GET / HTTP/1.1\\r\\nHost: blocked.test\\r\\n\\r\\n"});
                 },
                 "IPv4 200, 200, 200, reset at 4, IPv6 200, 200, 200, reset at 4"},
        // DNS over TCP as a stream of messages.
        WayRound{"DnsOverTcpWithTheLengthInItsOwnSegment",
                 [](WayRoundTable& t) { return t.echoSteps("53", {"dnslen:blocked.test:65", "dnsmsg:blocked.test:65"}); },
                 "IPv4 reset at 2, IPv6 reset at 2"},
        WayRound{"DnsOverTcpHttpsQueryAfterAnAQueryInOneSegment",
                 [](WayRoundTable& t) { return t.echoSteps("53", {"dns:blocked.test:1+dns:blocked.test:65"}); },
                 "IPv4 reset at 1, IPv6 reset at 1"},
        WayRound{"FiveThousandHalfSentHellos",
                 [](WayRoundTable& t) {
                     return t.trimmed(
                         t.inside({python, KESTRAND_NETNS_TOOL, "many-hellos", "127.0.0.1", "443", "5000", "10"}).output);
                 },
                 R"({"flood allowed.test": {"answered": 2500}, "flood blocked.test": {"reset": 2500}, )"
                 R"("fresh allowed.test": {"answered": 10}, "fresh blocked.test": {"reset": 10}})"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrand::test
