#pragma once
// The kernel's packet queue (nfnetlink_queue) over a netlink socket.
// Opening binds the queue and configures it with every request
// acknowledged: a queue the kernel refuses (taken by another process,
// unknown flag) is a failed start with the kernel's reason, never a queue
// that silently holds packets nobody reads.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "filter/linux/PacketQueue.h"

struct mnl_socket;

namespace kestrand {

class NetfilterQueue : public PacketQueue {
public:
    struct Settings {
        std::uint16_t queueNumber = 0;
        // Packets the kernel keeps for us before it lets them pass.
        std::uint32_t maximumLength = 4096;
        // Bytes of receive buffer for the socket.
        int receiveBuffer = 8 * 1024 * 1024;
    };

    static std::variant<std::unique_ptr<NetfilterQueue>, std::string> open(const Settings& settings);

    NetfilterQueue(const NetfilterQueue&) = delete;
    NetfilterQueue& operator=(const NetfilterQueue&) = delete;
    // Closing the socket unbinds the queue.
    ~NetfilterQueue() override;

    int descriptor() const override;
    Batch receive() override;
    std::optional<std::string> send(std::span<const PacketVerdict> verdicts) override;

private:
    NetfilterQueue(mnl_socket* socket, std::uint16_t queueNumber);

    std::optional<std::string> configure(const Settings& settings);
    // Sends one request and waits for its acknowledgement.
    std::optional<std::string> request(const std::vector<std::uint8_t>& message, std::uint32_t sequence,
                                       const char* what);

    mnl_socket* socket_;
    std::uint16_t queueNumber_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace kestrand
