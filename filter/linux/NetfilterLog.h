#pragma once
// The kernel's packet log (nfnetlink_log) for one NFLOG group, over a
// netlink socket. Opening binds the group and sets it up with every
// request acknowledged: a group the kernel refuses (bound by another
// process) is a failed start with the kernel's reason. Each copy is sent
// as soon as its packet passes the hook (a threshold of one copy), so it
// is in the socket before the packet goes on; each carries the group's
// sequence number, so a lost copy shows as a gap.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "filter/linux/LogMessages.h"
#include "filter/linux/PacketLog.h"

struct mnl_socket;

namespace kestrand {

class NetfilterLog : public PacketLog {
public:
    struct Settings {
        std::uint16_t group = 0;
        // Bytes of each packet copied; a rule may ask for fewer.
        std::uint32_t copyRange = 0xffff;
        // Bytes of receive buffer for the socket.
        int receiveBuffer = 8 * 1024 * 1024;
    };

    static std::variant<std::unique_ptr<NetfilterLog>, std::string> open(const Settings& settings);

    NetfilterLog(const NetfilterLog&) = delete;
    NetfilterLog& operator=(const NetfilterLog&) = delete;
    // Unbinds the group and closes the socket.
    ~NetfilterLog() override;

    int descriptor() const override;
    Batch take() override;

private:
    NetfilterLog(mnl_socket* socket, const Settings& settings);

    std::optional<std::string> configure(const Settings& settings);
    std::optional<std::string> request(const std::vector<std::uint8_t>& message, std::uint32_t sequence,
                                       const char* what);
    // Reads the datagrams waiting into buffer_, one after another, and
    // notes where each lies.
    void readWaiting(std::vector<std::pair<std::size_t, std::size_t>>& datagrams, Batch& batch);

    mnl_socket* socket_;
    std::uint16_t group_;
    std::size_t datagramRoom_;
    // How many bytes one take() reads at most: the socket's whole buffer,
    // so everything that waited when take() began is read.
    std::size_t readLimit_;
    std::uint32_t requestSequence_ = 0;
    LogMessages::Sequence copySequence_;
    // Copies came while the group was being set up and were passed over.
    bool lostBeforeFirstTake_ = false;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace kestrand
