// What the filter costs on the packet path: the set-up of an allowed
// connection through it (TCP handshake, the first request, the server's
// first byte) against the same connection to a port its rules never queue
// (53), in one run and as a ratio, for a Chromium-sized hello and HTTP;
// 300 real TLS set-ups (OpenSSL handshake, first byte) side by side the
// same way; how long a blocked flow takes to be reset; and what the reset
// of a blocked flow's server adds to the verdict path (one raw send,
// through the filter's rules, to a server on 127.0.0.1).
//
// Root only. Before anything else the program moves itself into a network
// namespace of its own (unshare), so the filter it starts, that filter's
// rules and every socket live there and vanish with the process; it talks
// only to 127.0.0.1 inside it. The filter under test is the one built
// beside this program (build/filter/kestrand-filter), or $KESTRAND_FILTER.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "filter/linux/RawResetSender.h"
#include "messages/FilterPlanPush.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/BlockPlan.h"
#include "platform/Uuid.h"
#include "platform/ipc/Client.h"
#include "platform/ipc/IoThreadPool.h"
#include "tests/filter/ClientHelloSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrand::test::Bytes;

constexpr std::uint16_t directPort = 53;  // never queued by the filter's rules
constexpr std::uint16_t tlsPort = 443;
constexpr std::uint16_t httpPort = 80;
// Real TLS servers: one the filter reads (8443), one it never queues (53
// on another address is taken by the responder, so 127.0.0.2).
constexpr std::uint16_t realTlsPort = 8443;
constexpr const char* directTlsAddress = "127.0.0.2";

// The namespace is entered while the program is still one thread, before
// main: namespaces belong to threads, and every later thread and child
// inherits this one.
struct OwnNamespace {
    std::string failure;

    OwnNamespace() {
        struct stat before {}, after {};
        ::stat("/proc/self/ns/net", &before);
        if (::unshare(CLONE_NEWNET) != 0) {
            failure = std::string("cannot make a network namespace (root needed): ") + std::strerror(errno);
            return;
        }
        ::stat("/proc/self/ns/net", &after);
        if (before.st_ino == after.st_ino) failure = "still in the first network namespace";
    }
};

const OwnNamespace ownNamespace;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program in this namespace; it gets SIGTERM should we die first.
pid_t spawn(std::vector<std::string> arguments, const std::filesystem::path& output) {
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0) throw std::runtime_error("cannot fork");
    return pid;
}

int runToEnd(std::vector<std::string> arguments, const std::filesystem::path& output) {
    pid_t pid = spawn(std::move(arguments), output);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answers the first bytes of every connection with one byte, on a few
// ports of 127.0.0.1. Connections whose bytes never come (the server's
// side of a rejected flow) are closed after a while.
class Responder {
public:
    explicit Responder(const std::vector<std::uint16_t>& ports) {
        for (auto port : ports) listeners_.push_back(listenOn(port));
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { run(); });
    }
    ~Responder() {
        stopping_ = true;
        [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
        thread_.join();
        for (int fd : listeners_) ::close(fd);
        for (auto& [fd, c] : connections_) ::close(fd);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

private:
    struct Connection {
        Clock::time_point opened;
        bool answered = false;
    };

    static int listenOn(std::uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1024) != 0)
            throw std::runtime_error("cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno));
        return fd;
    }

    void run() {
        while (!stopping_) {
            std::vector<pollfd> waits{{wake_[0], POLLIN, 0}};
            for (int fd : listeners_) waits.push_back({fd, POLLIN, 0});
            for (auto& [fd, c] : connections_) waits.push_back({fd, POLLIN, 0});
            ::poll(waits.data(), waits.size(), 100);
            for (std::size_t i = 1; i < waits.size(); ++i) {
                if (!waits[i].revents) continue;
                if (i <= listeners_.size())
                    acceptAll(waits[i].fd);
                else
                    serve(waits[i].fd);
            }
            closeIdle();
        }
    }

    void acceptAll(int listener) {
        for (;;) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            connections_[fd] = Connection{Clock::now()};
        }
    }

    void serve(int fd) {
        char buffer[16384];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            auto& c = connections_[fd];
            if (!c.answered) c.answered = ::write(fd, "!", 1) == 1;
            return;
        }
        if (n < 0 && errno == EAGAIN) return;
        ::close(fd);
        connections_.erase(fd);
    }

    void closeIdle() {
        auto now = Clock::now();
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (now - it->second.opened < std::chrono::seconds(5)) {
                ++it;
                continue;
            }
            ::close(it->first);
            it = connections_.erase(it);
        }
    }

    std::vector<int> listeners_;
    std::map<int, Connection> connections_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

int listenAt(const char* address, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 128) != 0)
        throw std::runtime_error(std::string("cannot listen on ") + address + ": " + std::strerror(errno));
    return fd;
}

// OpenSSL servers that complete a handshake, read the request and answer
// one byte, one connection at a time per address.
class TlsServers {
public:
    TlsServers(const std::filesystem::path& certificate, const std::filesystem::path& key) {
        context_ = SSL_CTX_new(TLS_server_method());
        if (!context_ || SSL_CTX_use_certificate_file(context_, certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot set up the TLS servers");
        for (auto [address, port] : {std::pair{"127.0.0.1", realTlsPort}, std::pair{directTlsAddress, directPort}}) {
            int fd = listenAt(address, port);
            listeners_.push_back(fd);
            threads_.emplace_back([this, fd] { serve(fd); });
        }
    }
    ~TlsServers() {
        stopping_ = true;
        for (int fd : listeners_) ::shutdown(fd, SHUT_RDWR);
        for (auto& t : threads_) t.join();
        for (int fd : listeners_) ::close(fd);
        SSL_CTX_free(context_);
    }

private:
    void serve(int listener) {
        while (!stopping_) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            timeval timeout{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, fd);
            char request[256];
            if (SSL_accept(ssl) == 1 && SSL_read(ssl, request, sizeof request) > 0) SSL_write(ssl, "!", 1);
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ::close(fd);
        }
    }

    SSL_CTX* context_ = nullptr;
    std::vector<int> listeners_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
};

std::filesystem::path filterProgram() {
    if (const char* given = ::getenv("KESTRAND_FILTER")) return given;
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path() / "filter" / "kestrand-filter";
}

// The filter with a plan that blocks blocked.test, and the servers.
class Bench {
public:
    static Bench& shared() {
        static Bench bench;
        return bench;
    }

    const std::string& failure() const { return failure_; }

private:
    Bench() {
        if (!ownNamespace.failure.empty()) {
            failure_ = ownNamespace.failure;
            return;
        }
        try {
            start();
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }

    ~Bench() {
        if (filter_ > 0) {
            ::kill(filter_, SIGTERM);
            int status = 0;
            ::waitpid(filter_, &status, 0);
        }
        tlsServers_.reset();
        responder_.reset();
        std::error_code ec;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ec);
    }

    void start() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrand-filter-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        directory_ = pattern;
        if (runToEnd({"/usr/sbin/ip", "link", "set", "lo", "up"}, directory_ / "ip.log") != 0)
            throw std::runtime_error("cannot bring up loopback: " + readFile(directory_ / "ip.log"));
        responder_ = std::make_unique<Responder>(std::vector<std::uint16_t>{directPort, httpPort, tlsPort});
        auto key = directory_ / "key.pem";
        auto certificate = directory_ / "cert.pem";
        if (runToEnd({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key.string(), "-out", certificate.string(), "-days", "1", "-subj",
                      "/CN=allowed.test"},
                     directory_ / "openssl.log") != 0)
            throw std::runtime_error("cannot make a certificate: " + readFile(directory_ / "openssl.log"));
        tlsServers_ = std::make_unique<TlsServers>(certificate, key);

        auto program = filterProgram();
        if (!std::filesystem::exists(program)) throw std::runtime_error("no filter at " + program.string());
        auto socket = (directory_ / "filter.socket").string();
        auto log = directory_ / "filter.log";
        filter_ = spawn({program.string(), "--state-dir", (directory_ / "state").string(), "--socket", socket,
                         "--peer-requirement", "any", "--log-stderr"},
                        log);
        auto deadline = Clock::now() + std::chrono::seconds(15);
        while (readFile(log).find("The filter runs.") == std::string::npos) {
            if (Clock::now() > deadline) throw std::runtime_error("the filter does not start:\n" + readFile(log));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pushBlock(socket);
    }

    static void pushBlock(const std::string& socket) {
        kestrand::PlannedBlock block;
        block.id = kestrand::Uuid::random();
        block.name = "Bench";
        block.start = kestrand::Date::now().adding(-60);
        block.hosts = {"blocked.test"};
        kestrand::BlockPlan plan;
        plan.blocks.push_back(block);
        auto text = kestrand::messageText(toJson(kestrand::FilterPlanPush{1, plan}, kestrand::DateForm::number));

        kestrand::ipc::IoThreadPool pool(1);
        kestrand::ipc::ClientOptions options;
        options.socketPath = socket;
        options.protocol = std::string(kestrand::kestrandFilterProtocol().name);
        kestrand::ipc::Client client(pool.executor(), std::move(options));
        client.connect();
        std::promise<bool> pushed;
        client.call(kestrand::selectors::updateWithPlan, kestrand::ipc::Json::array({text}), std::chrono::seconds(5),
                    [&pushed](kestrand::ipc::CallResult result) {
                        pushed.set_value(result.ok() && result.values().at(0) == true);
                    });
        bool ok = pushed.get_future().get();
        client.close();
        pool.stop();
        if (!ok) throw std::runtime_error("the filter does not take the plan");
    }

    std::string failure_;
    std::filesystem::path directory_;
    std::unique_ptr<Responder> responder_;
    std::unique_ptr<TlsServers> tlsServers_;
    pid_t filter_ = -1;
};

int connectTo(std::uint16_t port, const char* host = "127.0.0.1") {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Closing with a reset leaves no TIME_WAIT behind thousands of runs.
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Seconds from connect to the server's first byte; nothing on failure.
std::optional<double> exchange(std::uint16_t port, const Bytes& request) {
    auto start = Clock::now();
    int fd = connectTo(port);
    if (fd < 0) return std::nullopt;
    char answer = 0;
    bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
              ::recv(fd, &answer, 1, 0) == 1;
    auto took = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    if (!ok) return std::nullopt;
    return took;
}

// Seconds from connect to the reset of a blocked flow; nothing when it
// was not reset.
std::optional<double> untilReset(const Bytes& request) {
    auto start = Clock::now();
    int fd = connectTo(tlsPort);
    if (fd < 0) return std::nullopt;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char answer = 0;
    bool reset = ::recv(fd, &answer, 1, 0) < 0 && errno == ECONNRESET;
    auto took = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    if (!reset) return std::nullopt;
    return took;
}

bool ready(benchmark::State& state) {
    const auto& failure = Bench::shared().failure();
    if (failure.empty()) return true;
    state.SkipWithError(failure.c_str());
    return false;
}

// Each iteration makes the same connection twice: to the direct port and
// through the filter. The reported time is the one through the filter.
void compareSetUp(benchmark::State& state, std::uint16_t filteredPort, const Bytes& request) {
    if (!ready(state)) return;
    double direct = 0;
    double filtered = 0;
    for (auto _ : state) {
        auto d = exchange(directPort, request);
        auto f = exchange(filteredPort, request);
        if (!d || !f) {
            state.SkipWithError("a connection failed");
            return;
        }
        direct += *d;
        filtered += *f;
        state.SetIterationTime(*f);
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["direct_us"] = direct / n * 1e6;
    state.counters["filtered_us"] = filtered / n * 1e6;
    state.counters["ratio"] = filtered / direct;
}

void BM_AllowedTlsSetUp(benchmark::State& state) {
    // The size of a current Chromium hello: two segments on most links.
    static const Bytes hello = kestrand::test::realisticClientHello("allowed.test", 2000);
    compareSetUp(state, tlsPort, hello);
}
BENCHMARK(BM_AllowedTlsSetUp)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AllowedHttpSetUp(benchmark::State& state) {
    static const Bytes request =
        kestrand::test::bytesOf("GET / HTTP/1.1\r\nHost: allowed.test\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n");
    compareSetUp(state, httpPort, request);
}
BENCHMARK(BM_AllowedHttpSetUp)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Seconds from connect through a real TLS handshake naming allowed.test to
// the server's first byte; nothing on failure.
std::optional<double> tlsSetUp(SSL_CTX* context, const char* host, std::uint16_t port) {
    auto start = Clock::now();
    int fd = connectTo(port, host);
    if (fd < 0) return std::nullopt;
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "allowed.test");
    char answer = 0;
    bool ok = SSL_connect(ssl) == 1 && SSL_write(ssl, "GET / HTTP/1.1\r\n\r\n", 18) == 18 &&
              SSL_read(ssl, &answer, 1) == 1;
    auto took = std::chrono::duration<double>(Clock::now() - start).count();
    SSL_free(ssl);
    ::close(fd);
    if (!ok) return std::nullopt;
    return took;
}

// 300 set-ups each way, alternating, in one run with the block in force.
void BM_AllowedRealTlsSetUp(benchmark::State& state) {
    if (!ready(state)) return;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    double direct = 0;
    double filtered = 0;
    for (auto _ : state) {
        auto d = tlsSetUp(context, directTlsAddress, directPort);
        auto f = tlsSetUp(context, "127.0.0.1", realTlsPort);
        if (!d || !f) {
            state.SkipWithError("a TLS set-up failed");
            break;
        }
        direct += *d;
        filtered += *f;
        state.SetIterationTime(*f);
    }
    SSL_CTX_free(context);
    auto n = static_cast<double>(state.iterations());
    state.counters["direct_us"] = direct / n * 1e6;
    state.counters["filtered_us"] = filtered / n * 1e6;
    state.counters["ratio"] = filtered / direct;
}
BENCHMARK(BM_AllowedRealTlsSetUp)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BlockedFlowReset(benchmark::State& state) {
    if (!ready(state)) return;
    static const Bytes hello = kestrand::test::realisticClientHello("blocked.test", 2000);
    for (auto _ : state) {
        auto took = untilReset(hello);
        if (!took) {
            state.SkipWithError("a blocked flow was not reset");
            return;
        }
        state.SetIterationTime(*took);
    }
}
BENCHMARK(BM_BlockedFlowReset)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The queue's thread sends one of these after each rejecting verdict.
void BM_ServerResetSend(benchmark::State& state) {
    if (!ready(state)) return;
    kestrand::RawResetSender sender;
    if (auto fault = sender.openingFault()) {
        state.SkipWithError(fault->c_str());
        return;
    }
    kestrand::ServerReset reset;
    reset.key.family = kestrand::IpFamily::v4;
    reset.key.protocol = 6;
    ::inet_pton(AF_INET, "127.0.0.1", reset.key.localAddress.data());
    ::inet_pton(AF_INET, "127.0.0.1", reset.key.remoteAddress.data());
    reset.key.remotePort = tlsPort;
    // Ports below the ephemeral range: no connection of the other
    // benchmarks, so the server's stack drops each reset.
    std::uint32_t sent = 0;
    for (auto _ : state) {
        reset.key.localPort = static_cast<std::uint16_t>(20000 + sent++ % 12000);
        if (auto error = sender.send(reset)) {
            state.SkipWithError(error->c_str());
            return;
        }
    }
}
BENCHMARK(BM_ServerResetSend)->Unit(benchmark::kMicrosecond);

}  // namespace
