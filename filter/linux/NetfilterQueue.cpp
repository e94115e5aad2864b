#include "filter/linux/NetfilterQueue.h"

#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "filter/linux/QueueMessages.h"

namespace kestrand {

namespace {

// A queued packet is at most 64 KiB (the copy range) plus its headers.
constexpr std::size_t receiveBufferSize = 0xffff + 4096;
constexpr std::uint32_t copyRange = 0xffff;
// How long the kernel may take to acknowledge one configuration request.
constexpr int acknowledgementTimeoutMs = 2000;

std::string errnoText(int error) { return std::strerror(error); }

}  // namespace

std::variant<std::unique_ptr<NetfilterQueue>, std::string> NetfilterQueue::open(const Settings& settings) {
    mnl_socket* socket = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC);
    if (!socket) return fmt::format("The filter cannot open a netfilter socket: {}", errnoText(errno));
    if (mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        int error = errno;
        mnl_socket_close(socket);
        return fmt::format("The filter cannot bind its netfilter socket: {}", errnoText(error));
    }
    std::unique_ptr<NetfilterQueue> queue(new NetfilterQueue(socket, settings.queueNumber));
    if (auto error = queue->configure(settings)) return *error;
    return queue;
}

NetfilterQueue::NetfilterQueue(mnl_socket* socket, std::uint16_t queueNumber)
    : socket_(socket), queueNumber_(queueNumber), buffer_(receiveBufferSize) {}

NetfilterQueue::~NetfilterQueue() { mnl_socket_close(socket_); }

int NetfilterQueue::descriptor() const { return mnl_socket_get_fd(socket_); }

std::optional<std::string> NetfilterQueue::configure(const Settings& settings) {
    int fd = descriptor();
    // Large bursts must not overflow the socket; past it, packets are
    // dropped (TCP sends them again), never passed unexamined.
    int size = settings.receiveBuffer;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    int on = 1;
    setsockopt(fd, SOL_NETLINK, NETLINK_NO_ENOBUFS, &on, sizeof on);
    setsockopt(fd, SOL_NETLINK, NETLINK_EXT_ACK, &on, sizeof on);

    std::uint32_t sequence = static_cast<std::uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
    const auto q = settings.queueNumber;
    // One flag is set: each local socket's packets carry its account, so
    // that the flow table's bounds are shared out by account. No fail-open: a full
    // queue drops packets, and TCP sends them again; only a queue nobody is
    // bound to lets packets pass (--queue-bypass in the ruleset), when the
    // filter process is gone. Neither the connection state is asked for
    // (kernels built without the conntrack glue refuse the flag; the
    // ruleset queues only the original direction and says in the mark
    // whether the server has answered) nor offload packets whole: the
    // kernel cuts them into
    // the segments that go on the wire, so the reassembly sees a hello
    // split as the peer will see it.
    struct Step {
        const char* what;
        std::function<std::vector<std::uint8_t>(std::uint32_t)> message;
    };
    const Step steps[] = {
        {"the binding", [q](std::uint32_t s) { return QueueMessages::bind(q, s); }},
        {"the copy mode", [q](std::uint32_t s) { return QueueMessages::copyPackets(q, s, copyRange); }},
        {"the queue length",
         [q, &settings](std::uint32_t s) { return QueueMessages::maximumLength(q, s, settings.maximumLength); }},
        {"the socket accounts",
         [q](std::uint32_t s) { return QueueMessages::flags(q, s, QueueMessages::socketAccounts); }},
    };
    for (const auto& step : steps) {
        ++sequence;
        if (auto error = request(step.message(sequence), sequence, step.what)) return error;
    }
    return std::nullopt;
}

std::optional<std::string> NetfilterQueue::request(const std::vector<std::uint8_t>& message, std::uint32_t sequence,
                                                   const char* what) {
    if (mnl_socket_sendto(socket_, message.data(), message.size()) < 0)
        return fmt::format("The filter cannot send {} of queue {}: {}", what, queueNumber_, errnoText(errno));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(acknowledgementTimeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fmt::format("The kernel does not acknowledge {} of queue {}.", what, queueNumber_);
        pollfd wait{descriptor(), POLLIN, 0};
        int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        ssize_t length = mnl_socket_recvfrom(socket_, buffer_.data(), buffer_.size());
        if (length < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ENOBUFS) continue;
            return fmt::format("The filter cannot read the answer on {} of queue {}: {}", what, queueNumber_,
                               errnoText(errno));
        }
        // Packets cannot come before the ruleset sends any; whatever else
        // arrives is passed over until our answer comes.
        auto received = QueueMessages::read(std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(length)));
        for (const auto& ack : received.acknowledgements) {
            if (ack.sequence != sequence) continue;
            if (ack.error == 0) return std::nullopt;
            return fmt::format("The kernel refuses {} of queue {}: {}", what, queueNumber_, errnoText(ack.error));
        }
    }
}

PacketQueue::Batch NetfilterQueue::receive() {
    Batch batch;
    ssize_t length = ::recv(descriptor(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (length < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            batch.wouldBlock = true;
        } else if (errno == ENOBUFS) {
            // Packets were lost to a full socket buffer: the kernel dropped
            // them. Nothing to read now but more to come.
            batch.errors.emplace_back("The queue's socket overflowed; the kernel dropped packets, which are sent again.");
        } else {
            batch.errors.push_back(fmt::format("The filter cannot read queue {}: {}", queueNumber_, errnoText(errno)));
            batch.wouldBlock = true;
        }
        return batch;
    }
    auto received = QueueMessages::read(std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(length)));
    batch.packets = std::move(received.packets);
    batch.errors = std::move(received.errors);
    for (const auto& ack : received.acknowledgements)
        if (ack.error != 0)
            batch.errors.push_back(fmt::format("The kernel refuses a verdict on queue {}: {}", queueNumber_,
                                               errnoText(ack.error)));
    return batch;
}

std::optional<std::string> NetfilterQueue::send(std::span<const PacketVerdict> verdicts) {
    // Netlink takes many messages in one datagram; keep each datagram well
    // below the socket's send limit.
    constexpr std::size_t perDatagram = 256;
    for (std::size_t at = 0; at < verdicts.size(); at += perDatagram) {
        auto part = verdicts.subspan(at, std::min(perDatagram, verdicts.size() - at));
        auto message = QueueMessages::verdicts(queueNumber_, part);
        if (mnl_socket_sendto(socket_, message.data(), message.size()) < 0)
            return fmt::format("The filter cannot send verdicts to queue {}: {}", queueNumber_, errnoText(errno));
    }
    return std::nullopt;
}

}  // namespace kestrand
