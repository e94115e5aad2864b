#pragma once
// ResetSender over raw IP sockets (IPPROTO_RAW, one per family; root).
// The packet goes out as the client's: the kernel routes it to the server,
// through this machine's OUTPUT and POSTROUTING rules, where the
// connection's own address translation applies to it, so a forwarded
// flow's server gets it from the address it knows. A family whose socket
// cannot be opened (IPv6 turned off) answers every send with the reason.

#include <optional>
#include <string>

#include "filter/linux/ResetSender.h"

namespace kestrand {

class RawResetSender : public ResetSender {
public:
    RawResetSender();
    RawResetSender(const RawResetSender&) = delete;
    RawResetSender& operator=(const RawResetSender&) = delete;
    ~RawResetSender() override;

    std::optional<std::string> send(const ServerReset& reset) override;

    // Why a family's socket could not be opened; nothing when both are.
    std::optional<std::string> openingFault() const;

private:
    int v4_ = -1;
    int v6_ = -1;
    std::string v4Fault_;
    std::string v6Fault_;
};

}  // namespace kestrand
