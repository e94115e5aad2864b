/*
 * Binds one log group over a netlink socket and hands its copies over in batches. open() makes the
 * socket and runs configure(), which sends one request after another and has request() wait for
 * each answer; only then does the caller get the object. After that take() drains the socket
 * through readWaiting() and parses what came with LogMessages. Both phases share buffer_, and
 * losses seen during setup reach the first batch through lostBeforeFirstTake_. A batch's packets
 * point into buffer_, so they hold only until the next take().
 */
#include "filter/linux/NetfilterLog.h"

#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include <fmt/format.h>

namespace kestrand {

namespace {

// Headers and attributes around one copy are well under this.
constexpr std::size_t copyHeaderRoom = 4096;
// How long the kernel may take to acknowledge one configuration request.
constexpr int logAcknowledgementTimeoutMs = 2000;

std::string logErrnoText(int error) { return std::strerror(error); }

// Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays; each datagram in the buffer then
// starts where netlink headers may lie.
std::size_t alignedUp(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

}  // namespace

std::variant<std::unique_ptr<NetfilterLog>, std::string> NetfilterLog::open(const Settings& settings) {
    mnl_socket* socket = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (!socket) return fmt::format("The filter cannot open a netfilter socket for its log: {}", logErrnoText(errno));
    if (mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        // Closing the socket may change errno, so it is saved first.
        int error = errno;
        mnl_socket_close(socket);
        return fmt::format("The filter cannot bind its log's netfilter socket: {}", logErrnoText(error));
    }
    std::unique_ptr<NetfilterLog> log(new NetfilterLog(socket, settings));
    // On failure the destructor of `log` unbinds the group and closes the socket.
    if (auto error = log->configure(settings)) return *error;
    return log;
}

NetfilterLog::NetfilterLog(mnl_socket* socket, const Settings& settings)
    : socket_(socket),
      group_(settings.group),
      datagramRoom_(settings.copyRange + copyHeaderRoom),
      readLimit_(static_cast<std::size_t>(settings.receiveBuffer)) {
    // The requests count up from a clock reading; each takes the next number, by which request()
    // knows its answer.
    requestSequence_ = static_cast<std::uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
}

NetfilterLog::~NetfilterLog() {
    // Closing the socket unbinds the group too; saying so at once spares
    // the kernel copies for nobody.
    auto message = LogMessages::unbind(group_, ++requestSequence_);
    mnl_socket_sendto(socket_, message.data(), message.size());
    mnl_socket_close(socket_);
}

int NetfilterLog::descriptor() const { return mnl_socket_get_fd(socket_); }

std::optional<std::string> NetfilterLog::configure(const Settings& settings) {
    int fd = descriptor();
    // A burst of connections must not overflow the socket; past it, the
    // loss is seen (an error on reading and a gap in the numbers).
    int size = settings.receiveBuffer;
    // The forced size may pass the system's limit but needs CAP_NET_ADMIN; the plain one is capped
    // at that limit.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    int held = 0;
    socklen_t heldSize = sizeof held;
    // Linux doubles the size it is given and reports the doubled one: 8 MiB asked for and granted
    // reads back as 16 MiB. The read limit follows what the socket really holds.
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &held, &heldSize) == 0 && held > 0)
        readLimit_ = static_cast<std::size_t>(held);
    int on = 1;
    setsockopt(fd, SOL_NETLINK, NETLINK_EXT_ACK, &on, sizeof on);

    const auto g = settings.group;
    struct Step {
        const char* what;
        std::function<std::vector<std::uint8_t>(std::uint32_t)> message;
    };
    // The binding comes first, since the kernel sets up only a group that is bound to this socket.
    const Step steps[] = {
        {"the binding", [g](std::uint32_t s) { return LogMessages::bind(g, s); }},
        {"the copy mode", [g, &settings](std::uint32_t s) { return LogMessages::copyPackets(g, s, settings.copyRange); }},
        {"the threshold", [g](std::uint32_t s) { return LogMessages::threshold(g, s, 1); }},
        {"the sequence numbers",
         [g](std::uint32_t s) { return LogMessages::flags(g, s, LogMessages::sequenceNumbers); }},
    };
    for (const auto& step : steps) {
        ++requestSequence_;
        if (auto error = request(step.message(requestSequence_), requestSequence_, step.what)) return error;
    }
    return std::nullopt;
}

std::optional<std::string> NetfilterLog::request(const std::vector<std::uint8_t>& message, std::uint32_t sequence,
                                                 const char* what) {
    if (mnl_socket_sendto(socket_, message.data(), message.size()) < 0)
        return fmt::format("The filter cannot send {} of log group {}: {}", what, group_, logErrnoText(errno));
    buffer_.resize(datagramRoom_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(logAcknowledgementTimeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond counts as 0 and ends the wait, so poll() is never given 0
        // or a negative time, which would mean no wait or one without end.
        if (left.count() <= 0) return fmt::format("The kernel does not acknowledge {} of log group {}.", what, group_);
        pollfd wait{descriptor(), POLLIN, 0};
        int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready <= 0) continue;
        ssize_t length = ::recv(descriptor(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (length < 0) {
            // A full socket buffer says nothing about the answer, so the loss is noted and the
            // wait goes on.
            if (errno == ENOBUFS) lostBeforeFirstTake_ = true;
            if (errno == EINTR || errno == EAGAIN || errno == ENOBUFS) continue;
            return fmt::format("The filter cannot read the answer on {} of log group {}: {}", what, group_,
                               logErrnoText(errno));
        }
        // Copies come only once a ruleset logs; any that come meanwhile
        // (a ruleset left from before) are passed over, and the first
        // take says copies were lost.
        LogMessages::Sequence unused;
        // Numbers are read into a throwaway Sequence, so copySequence_ stays empty and the first
        // copy taken later starts the count.
        auto received = LogMessages::read(
            std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(length)), unused);
        if (!received.packets.empty() || received.lost) lostBeforeFirstTake_ = true;
        for (const auto& ack : received.acknowledgements) {
            if (ack.sequence != sequence) continue;
            if (ack.error == 0) return std::nullopt;
            return fmt::format("The kernel refuses {} of log group {}: {}", what, group_, logErrnoText(ack.error));
        }
    }
}

void NetfilterLog::readWaiting(std::vector<std::pair<std::size_t, std::size_t>>& datagrams, Batch& batch) {
    std::size_t used = 0;
    // Each datagram kept moves `used` on, so a steady stream of copies ends the loop at the limit
    // and the rest waits for the next take().
    while (used < readLimit_) {
        if (buffer_.size() < used + datagramRoom_) buffer_.resize(used + datagramRoom_);
        // With MSG_TRUNC the real length comes back even when the datagram was cut to the room,
        // which is how the test below finds one too large; its bytes are left to be overwritten by
        // the next.
        ssize_t length = ::recv(descriptor(), buffer_.data() + used, datagramRoom_, MSG_DONTWAIT | MSG_TRUNC);
        if (length < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == ENOBUFS) {
                // The kernel dropped copies for a full socket buffer.
                batch.lost = true;
                continue;
            }
            batch.errors.push_back(fmt::format("The filter cannot read log group {}: {}", group_, logErrnoText(errno)));
            batch.lost = true;
            return;
        }
        auto size = static_cast<std::size_t>(length);
        if (size > datagramRoom_) {
            batch.errors.push_back(fmt::format("A copy from log group {} is larger than its room.", group_));
            batch.lost = true;
            continue;
        }
        datagrams.emplace_back(used, size);
        // After 100 bytes at 0 the next datagram starts at 104.
        used += alignedUp(size);
    }
}

PacketLog::Batch NetfilterLog::take() {
    Batch batch;
    batch.lost = lostBeforeFirstTake_;
    lostBeforeFirstTake_ = false;
    // Each datagram is read into the buffer after the one before and read
    // only when all are in, since growing the buffer moves it.
    std::vector<std::pair<std::size_t, std::size_t>> datagrams;
    readWaiting(datagrams, batch);
    for (auto [at, size] : datagrams) {
        // copySequence_ lives across batches, so a gap between two takes shows too.
        auto received = LogMessages::read(std::span<const std::uint8_t>(buffer_.data() + at, size), copySequence_);
        batch.packets.insert(batch.packets.end(), received.packets.begin(), received.packets.end());
        for (auto& error : received.errors) batch.errors.push_back(std::move(error));
        for (const auto& ack : received.acknowledgements)
            if (ack.error != 0)
                batch.errors.push_back(
                    fmt::format("The kernel refuses a request on log group {}: {}", group_, logErrnoText(ack.error)));
        if (received.lost) batch.lost = true;
    }
    return batch;
}

}  // namespace kestrand
