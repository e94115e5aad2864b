#pragma once
// A listening Unix stream socket and its accept loop. It either binds a path
// itself or takes a socket that is already listening (systemd socket
// activation). Each accepted socket gets a strand of its own, so the server
// can serve connections side by side on a pool of threads. Whenever the
// socket is readable the loop takes every queued connection, so a flood of
// connects cannot keep the queue full for long; it keeps accepting after
// errors (a brief pause when out of descriptors).

#include <asio.hpp>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/ipc/Connection.h"

namespace kestrand::ipc {

class Listener : public std::enable_shared_from_this<Listener> {
public:
    using Socket = Connection::Socket;
    using AcceptHandler = std::function<void(Socket socket)>;

    // Binds `path` and sets its mode (for example 0666 so that the desktop
    // user's app can connect: who may talk is decided by the peer check, not
    // by the file's mode). A stale socket file left by a dead process is
    // removed first; a path that is no socket, or a socket that another
    // process still listens on, is left alone and the bind fails. Throws
    // std::runtime_error with a message that names the path and the cause.
    //
    // The socket's folder must be a real folder (no link) of this process's
    // user that no one else may write to: whoever can write there could
    // swap the socket for one of their own. bind() refuses any other.
    static std::shared_ptr<Listener> bind(asio::any_io_executor executor, const std::string& path, mode_t mode,
                                          std::string logCategory = "ipc");

    // Makes `folder` fit for sockets: creates it (0755) when missing; with
    // `repair`, an existing folder of another owner or wider mode becomes
    // this user's with mode 0755 (logged). Throws std::runtime_error when
    // the folder is a link or no folder, or is unfit and not repaired.
    static void secureFolder(const std::string& folder, bool repair, const Log& log);

    // Takes ownership of `fd`, a listening Unix stream socket. Throws
    // std::runtime_error when it is not one.
    static std::shared_ptr<Listener> adopt(asio::any_io_executor executor, int fd, std::string logCategory = "ipc");

    // The listening Unix stream sockets passed by systemd socket activation
    // (sd_listen_fds); empty when the program was not socket-activated. The
    // environment variables are cleared so children do not see them.
    static std::vector<int> activatedSockets();

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();

    // Starts the accept loop; the handler runs on the listener's strand.
    void start(AcceptHandler handler);
    // Stops accepting (asynchronously) and removes the socket file that
    // bind() made, if it is still ours. Safe from any thread.
    void stop();

    // The socket path (as bound, or as the adopted socket reports it).
    const std::string& path() const { return path_; }

private:
    Listener(asio::any_io_executor executor, std::string path, bool ownsPath, std::string logCategory);

    // Waits until a connection is queued.
    void acceptNext();
    // Takes the queued connections, a batch at a time.
    void acceptQueued();
    void pauseAfter(const std::error_code& ec);
    void removeOwnSocketFile();

    asio::any_io_executor executor_;   // for the accepted sockets' strands
    asio::any_io_executor strand_;     // the acceptor's own
    asio::local::stream_protocol::acceptor acceptor_;
    asio::steady_timer retryTimer_;
    std::string path_;
    bool ownsPath_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    Log log_;
    AcceptHandler handler_;
    std::atomic<bool> stopped_{false};
};

}  // namespace kestrand::ipc
