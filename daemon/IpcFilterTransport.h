#pragma once
// The filter's socket as the filter link's transport: each connection is
// one IPC client of the filter protocol.

#include <asio.hpp>

#include <string>

#include "daemon/FilterTransport.h"

namespace kestrand {

class IpcFilterTransport final : public FilterTransport {
public:
    IpcFilterTransport(asio::any_io_executor executor, std::string socketPath);

    std::shared_ptr<Connection> connect(Handlers handlers) override;

    const std::string& socketPath() const { return socketPath_; }

private:
    asio::any_io_executor executor_;
    std::string socketPath_;
};

}  // namespace kestrand
