#pragma once
// Sends the resets that close the server's end of rejected connections
// (ServerReset). Raw sockets in the program (RawResetSender); a recorder
// in tests.

#include <optional>
#include <string>

#include "filter/linux/ServerReset.h"

namespace kestrand {

class ResetSender {
public:
    virtual ~ResetSender() = default;
    // Never waits. The reason when the reset could not be sent.
    virtual std::optional<std::string> send(const ServerReset& reset) = 0;
};

}  // namespace kestrand
