// An account's flood of large frames, for the root programs' process
// tests and the flood benchmark: it opens CONNECTIONS connections to a
// socket, says hello on each, and once every one is welcomed sends one call
// of BYTES bytes on each, all at once, then waits for every answer. Runs as
// whoever starts it (the tests start it as nobody). The call's one text is
// "xxx…", or with `hosts` a JSON object whose "hosts" fill it, as a pasted
// list would (the service reads it whole before it finds the rest missing),
// or with `values` the call has millions of one-letter texts as arguments.
//
//   kestrand_frame_flood SOCKET PROTOCOL SELECTOR CONNECTIONS BYTES [hosts|values]
//
// Prints "welcomed N" when the flood begins and "answered N, closed M" at
// its end; exits 0 when every call was answered, 1 when a connection was
// closed first, 2 when the flood could not begin.
//
// With `slow SECONDS` it holds frames instead: for SECONDS, each of its
// CONNECTIONS connections says hello, sends the head of a frame of BYTES
// and then one byte a second, and connects again (after 20 ms) whenever
// the program closes it. Prints "holding N" once every connection has sent
// its first head and "heads H, closed C" at the end; exits 0.
//
//   kestrand_frame_flood SOCKET PROTOCOL SELECTOR CONNECTIONS BYTES slow SECONDS
//
// With `connects` it floods the socket's queue instead: for SECONDS, each
// of THREADS threads connects and closes again at once, as fast as it can.
// Prints "flooding" once it begins and "connects N, turned away M" at the
// end (M: connects refused for a full queue); exits 0.
//
//   kestrand_frame_flood SOCKET connects SECONDS THREADS

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string frame(const std::string& payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out = {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff),
                       static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)};
    return out + payload;
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool readExactly(int fd, std::string& out, std::size_t size) {
    out.resize(size);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t got = ::recv(fd, out.data() + have, size - have, 0);
        if (got <= 0) return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

// The next frame's payload; false when the connection closes first.
bool readFrame(int fd, std::string& payload) {
    std::string head;
    if (!readExactly(fd, head, 4)) return false;
    const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])); };
    return readExactly(fd, payload, (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3));
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// One connection that sends its frame's head and then a byte a second,
// again and again until `end`.
void holdSlowly(const std::string& socket, const std::string& hello, const std::string& head,
                std::chrono::steady_clock::time_point end, std::atomic<unsigned>& heads, std::atomic<unsigned>& closed) {
    while (std::chrono::steady_clock::now() < end) {
        const int fd = connectTo(socket);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        timeval wait{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string answer;
        bool open = sendAll(fd, hello.data(), hello.size());
        while (open && !readFrame(fd, answer)) {
            // A time-out (the hello waits for room) or the end of the stream.
            open = (errno == EAGAIN || errno == EWOULDBLOCK) && std::chrono::steady_clock::now() < end;
        }
        if (open && sendAll(fd, head.data(), head.size())) {
            ++heads;
            while (std::chrono::steady_clock::now() < end) {
                pollfd ready{fd, POLLIN, 0};
                if (::poll(&ready, 1, 1000) > 0) {
                    char byte;
                    if (::recv(fd, &byte, 1, 0) <= 0) break;
                    continue;
                }
                if (!sendAll(fd, "x", 1)) break;
            }
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() < end) {
            ++closed;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

int holdSlowFrames(const std::string& socket, const std::string& hello, const std::string& selector,
                   unsigned long count, unsigned long bytes, unsigned long seconds) {
    const std::string call = R"({"t":"call","id":1,"m":")" + selector + R"(","args":["xxxxxxxx)";
    const std::string head = frame(call + std::string(bytes - 4 - call.size(), 'x')).substr(0, 4 + call.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::atomic<unsigned> heads{0};
    std::atomic<unsigned> closed{0};
    std::vector<std::thread> holders;
    for (unsigned long i = 0; i < count; ++i) {
        holders.emplace_back([&] { holdSlowly(socket, hello, head, end, heads, closed); });
    }
    while (heads.load() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("holding %lu\n", count);
    std::fflush(stdout);
    for (auto& holder : holders) holder.join();
    std::printf("heads %u, closed %u\n", heads.load(), closed.load());
    return 0;
}

int floodConnects(const std::string& socket, unsigned long seconds, unsigned long threads) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::atomic<unsigned long> connects{0};
    std::atomic<unsigned long> turnedAway{0};
    std::vector<std::thread> flooders;
    std::printf("flooding\n");
    std::fflush(stdout);
    for (unsigned long i = 0; i < threads; ++i) {
        flooders.emplace_back([&] {
            unsigned long made = 0;
            unsigned long refused = 0;
            // The clock is read once every 256 connects.
            for (unsigned long n = 0; n % 256 != 0 || std::chrono::steady_clock::now() < end; ++n) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (fd < 0) continue;
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    ++made;
                } else {
                    ++refused;
                }
                ::close(fd);
            }
            connects += made;
            turnedAway += refused;
        });
    }
    for (auto& flooder : flooders) flooder.join();
    std::printf("connects %lu, turned away %lu\n", connects.load(), turnedAway.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[2]) == "connects") {
        return floodConnects(argv[1], std::stoul(argv[3]), std::stoul(argv[4]));
    }
    if (argc == 8 && std::string(argv[6]) == "slow") {
        const std::string hello = frame(R"({"t":"hello","protocol":")" + std::string(argv[2]) + R"(","v":1})");
        return holdSlowFrames(argv[1], hello, argv[3], std::stoul(argv[4]), std::stoul(argv[5]), std::stoul(argv[7]));
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: kestrand_frame_flood SOCKET PROTOCOL SELECTOR CONNECTIONS BYTES [hosts|values]\n");
        return 2;
    }
    const std::string socket = argv[1];
    const std::string protocol = argv[2];
    const std::string selector = argv[3];
    const auto count = std::stoul(argv[4]);
    const auto bytes = std::stoul(argv[5]);
    const std::string kind = argc == 7 ? argv[6] : "";

    std::vector<int> connections;
    const std::string hello = frame(R"({"t":"hello","protocol":")" + protocol + R"(","v":1})");
    for (unsigned long i = 0; i < count; ++i) {
        const int fd = connectTo(socket);
        std::string answer;
        if (fd < 0 || !sendAll(fd, hello.data(), hello.size()) || !readFrame(fd, answer) ||
            answer.find("welcome") == std::string::npos) {
            std::fprintf(stderr, "connection %lu is not welcomed: %s\n", i, answer.c_str());
            return 2;
        }
        connections.push_back(fd);
    }

    // One call whose argument fills the frame to `bytes`.
    const std::string head = R"({"t":"call","id":1,"m":")" + selector + R"(","args":[")";
    const std::string tail = R"("]})";
    const std::size_t room = bytes > head.size() + tail.size() + 64 ? bytes - head.size() - tail.size() - 64 : 0;
    std::string payload = head;
    if (kind == "values") {
        payload.pop_back();
        while (payload.size() < head.size() + room) payload += R"("x",)";
        payload += R"("x)";
    } else if (kind == "hosts") {
        payload += R"({\"hosts\":[)";
        char host[32];
        for (unsigned long i = 0; payload.size() < head.size() + room; ++i) {
            std::snprintf(host, sizeof host, R"(%s\"h%08lu.test\")", i == 0 ? "" : ",", i);
            payload += host;
        }
        payload += "]}";
    } else {
        payload.append(room, 'x');
    }
    payload += tail;
    const std::string call = frame(payload);
    payload.clear();
    payload.shrink_to_fit();

    std::printf("welcomed %zu\n", connections.size());
    std::fflush(stdout);
    std::atomic<unsigned> answered{0};
    std::vector<std::thread> senders;
    for (const int fd : connections) {
        senders.emplace_back([fd, &call, &answered] {
            std::string reply;
            if (!sendAll(fd, call.data(), call.size())) {
                std::fprintf(stderr, "a call cannot be sent: %s\n", std::strerror(errno));
            } else if (!readFrame(fd, reply)) {
                std::fprintf(stderr, "a call is not answered: %s\n", std::strerror(errno));
            } else {
                ++answered;
            }
            ::close(fd);
        });
    }
    for (auto& sender : senders) sender.join();
    std::printf("answered %u, closed %zu\n", answered.load(), connections.size() - answered.load());
    return answered.load() == connections.size() ? 0 : 1;
}
