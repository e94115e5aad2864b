#pragma once
// The service's socket for the app: a server of KestrandDaemonProtocol that
// admits only the peers its requirement names (the installed app of this
// prefix, in the installed service) and hands each call to DaemonService.
//
//   DaemonListener listener(pool.executor(), service, PeerRequirement::identifierAndTeam(prefix));
//   listener.open("/run/kestrand/studio.velno.Kestrand.daemon.socket");

#include <asio.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "daemon/DaemonService.h"
#include "platform/Log.h"
#include "platform/ipc/PeerInspector.h"
#include "platform/ipc/PeerRequirement.h"
#include "platform/ipc/Server.h"

namespace kestrand {

class DaemonListener {
public:
    // Everyone may connect to the socket file; who may talk is the peer
    // requirement's decision.
    static constexpr mode_t socketMode = 0666;
    // A welcomed app polls every few seconds; one silent for this long is
    // gone or hostile, and its descriptor is given back.
    static constexpr std::chrono::milliseconds idleTimeout{120000};

    // Whether a connection that closed for `reason` ends ("A connection
    // ends.") rather than breaks ("A connection breaks.").
    static bool endsInOrder(ipc::Connection::CloseReason reason);

    DaemonListener(asio::any_io_executor executor, const DaemonService& service, ipc::PeerRequirement requirement,
                   std::shared_ptr<ipc::PeerInspector> inspector = nullptr);
    ~DaemonListener();
    DaemonListener(const DaemonListener&) = delete;
    DaemonListener& operator=(const DaemonListener&) = delete;

    // Binds the socket (making its folder when it is missing) and starts
    // accepting. Throws std::runtime_error with a sentence that names the
    // path and the cause.
    void open(const std::string& socketPath);
    // Serves one socket that is already connected (tests, benchmarks).
    void serve(ipc::Connection::Socket socket);
    // Stops accepting and closes every connection; idempotent.
    void stop();
    // The call and event selectors it answers (to hold them to the protocol).
    std::vector<std::string> callSelectors() const { return server_.callSelectors(); }
    std::vector<std::string> eventSelectors() const { return server_.eventSelectors(); }

private:
    void attach();

    Log log_{"daemon"};
    asio::any_io_executor executor_;
    const DaemonService& service_;
    ipc::Server server_;
};

}  // namespace kestrand
