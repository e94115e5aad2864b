#include "platform/ipc/ClientConnection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace kestrand::ipc {

namespace {

// A server's queue of connections may be full for a while (another account
// floods it with connects while the server drains it). A connect turned
// away for that waits in the kernel's line, a moment at a time, for this
// long: the kernel wakes it the moment the server takes a connection, so
// it gets the free place sooner than any try on a timer would.
constexpr auto waitInLine = std::chrono::milliseconds(20);
constexpr auto connectPatience = std::chrono::seconds(10);

// Connects `fd`, non-blocking, to `endpoint`; with `wait`, blocking for up
// to `waitInLine` while the server's queue is full. The errno, 0 when
// connected.
int connectOnce(int fd, const asio::local::stream_protocol::endpoint& endpoint, bool wait) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (wait) {
        const timeval limit{0, static_cast<suseconds_t>(std::chrono::microseconds(waitInLine).count())};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    const int error = ::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0 ? 0 : errno;
    if (wait) {
        ::fcntl(fd, F_SETFL, flags);
        const timeval none{0, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    }
    return error;
}

}  // namespace

ClientConnection::ClientConnection(Socket socket, ClientOptions options)
    : Connection(std::move(socket), options.limits, options.logCategory),
      options_(std::move(options)) {
    // The hello leads the queue; calls made before the socket connects wait
    // behind it and go out in the same write.
    holdWrites();
    queueFrame(Envelope::hello(options_.protocol).encodeFrame());
}

void ClientConnection::connectToPath() {
    if (closed()) return;
    asio::local::stream_protocol::endpoint endpoint;
    try {
        endpoint = asio::local::stream_protocol::endpoint(options_.socketPath);
    } catch (const std::exception& e) {
        closeNow(CloseReason::ioError, fmt::format("Cannot connect to {}: {}.", options_.socketPath, e.what()));
        return;
    }
    std::error_code ec;
    const bool first = !socket().is_open();
    if (first) {
        socket().open(asio::local::stream_protocol(), ec);
        if (!ec) socket().non_blocking(true, ec);
        if (ec) {
            closeNow(CloseReason::ioError, fmt::format("Cannot connect to {}: {}.", options_.socketPath, ec.message()));
            return;
        }
        const int fd = socket().native_handle();
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        connectStarted_ = std::chrono::steady_clock::now();
    }
    // The first try does not wait: a Unix socket connects at once, or is
    // turned away (EAGAIN) while the server's queue is full. Later ones
    // wait in line.
    const int error = connectOnce(socket().native_handle(), endpoint, !first);
    if (error != 0) {
        if ((error == EAGAIN || error == EINTR) && std::chrono::steady_clock::now() - connectStarted_ < connectPatience) {
            // Other work on the strand (a close()) goes first.
            asio::post(executor(), [self = self()] { self->connectToPath(); });
            return;
        }
        closeNow(CloseReason::ioError, fmt::format("Cannot connect to {}: {}.", options_.socketPath,
                                                   std::error_code(error, std::generic_category()).message()));
        return;
    }
    if (auto problem = serverUserProblem(socket().native_handle())) {
        log().error("{}", *problem);
        closeNow(CloseReason::ioError, *problem);
        return;
    }
    start();
    releaseWrites();
}

void ClientConnection::useConnectedSocket(int fd) {
    if (closed()) return;
    std::error_code ec;
    socket().assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
        closeNow(CloseReason::ioError, fmt::format("Cannot use the connected socket: {}.", ec.message()));
        return;
    }
    start();
    releaseWrites();
}

void ClientConnection::call(std::string selector, Json args, std::optional<std::chrono::milliseconds> timeout,
                            CallCallback callback) {
    if (!callback) callback = [](CallResult) {};
    const std::uint64_t id = nextId_.fetch_add(1);
    if (!args.is_array()) {
        fail(std::move(callback),
             CallError{CallError::replyInvalid, fmt::format("The arguments of {} are no array.", selector)});
        return;
    }
    // The frame is written on the connection's strand, not by the caller:
    // a call that carries a whole plan would otherwise hold the caller's
    // queue while its text is escaped.
    asio::post(executor(), [self = self(), id, selector = std::move(selector), args = std::move(args), timeout,
                            callback = std::move(callback)]() mutable {
        const Envelope call = Envelope::call(id, selector, std::move(args));
        self->sendCall(call, std::move(selector), timeout, std::move(callback));
    });
}

void ClientConnection::callWritten(std::string selector, WrittenValues args,
                                   std::optional<std::chrono::milliseconds> timeout, CallCallback callback) {
    if (!callback) callback = [](CallResult) {};
    const std::uint64_t id = nextId_.fetch_add(1);
    // Posted like any call, so that calls leave in the order they are made.
    asio::post(executor(), [self = self(), id, selector = std::move(selector), args = std::move(args), timeout,
                            callback = std::move(callback)]() mutable {
        const Envelope call = Envelope::writtenCall(id, selector, std::move(args));
        self->sendCall(call, std::move(selector), timeout, std::move(callback));
    });
}

void ClientConnection::sendCall(const Envelope& call, std::string selector,
                                std::optional<std::chrono::milliseconds> timeout, CallCallback callback) {
    OutFrame frame = call.encodeFrame();
    if (frame.payloadSize() > FrameCodec::maxPayloadBytes) {
        deliver(callback, CallError{CallError::replyInvalid, fmt::format("The call {} is too large to send.", selector)});
        return;
    }
    registerCall(call.id, std::move(selector), timeout, std::move(callback), std::move(frame));
}

bool ClientConnection::sendEvent(std::string selector, Json args) {
    if (!args.is_array()) return false;
    return send(Envelope::event(std::move(selector), std::move(args)));
}

void ClientConnection::registerCall(std::uint64_t id, std::string selector,
                                    std::optional<std::chrono::milliseconds> timeout, CallCallback callback,
                                    OutFrame frame) {
    if (closed()) {
        // The same end as the calls that were pending: a call made just
        // before a refusal arrived is refused too, not merely "closed".
        deliver(callback, endError_);
        return;
    }
    Pending pending{std::move(selector), std::move(callback), nullptr};
    if (timeout) {
        pending.timer = std::make_unique<asio::steady_timer>(executor());
        pending.timer->expires_after(*timeout);
        pending.timer->async_wait([self = self(), id](const std::error_code& ec) {
            if (!ec) self->timeOut(id);
        });
    }
    pending_.emplace(id, std::move(pending));
    enqueue(std::move(frame));
}

void ClientConnection::finish(std::uint64_t id, CallResult result) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) {
        log().debug("{} answers call {} after its time-out; the answer is ignored.", describePeer(), id);
        return;
    }
    Pending pending = std::move(it->second);
    pending_.erase(it);
    if (pending.timer) pending.timer->cancel();
    deliver(pending.callback, std::move(result));
}

void ClientConnection::timeOut(std::uint64_t id) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) return;
    Pending pending = std::move(it->second);
    pending_.erase(it);
    deliver(pending.callback,
            CallError{CallError::timedOut, fmt::format("{} gets no reply in time.", pending.selector)});
}

void ClientConnection::deliver(const CallCallback& callback, CallResult result) {
    try {
        callback(std::move(result));
    } catch (const std::exception& e) {
        log().error("The callback of a call fails: {}", e.what());
    } catch (...) {
        log().error("The callback of a call fails.");
    }
}

void ClientConnection::fail(CallCallback callback, CallError error) {
    // Still through the strand, so a callback never runs inside call().
    asio::post(executor(), [self = self(), callback = std::move(callback), error = std::move(error)]() mutable {
        self->deliver(callback, std::move(error));
    });
}

void ClientConnection::handleEnvelope(Envelope envelope) {
    if (!welcomed_) {
        if (envelope.kind == Envelope::Kind::welcome) {
            welcomed_ = true;
            allowLargeFrames();
        } else if (envelope.kind == Envelope::Kind::refused) {
            refusedCode_ = envelope.code;
            log().notice("{} refuses this connection (code {}).", describePeer(), envelope.code);
            closeNow(CloseReason::closedHere, "The peer refuses the connection.");
        } else {
            breakOff(fmt::format("a {} frame comes before the welcome", Envelope::kindName(envelope.kind)));
        }
        return;
    }
    switch (envelope.kind) {
        case Envelope::Kind::reply:
            finish(envelope.id, CallResult(std::move(envelope.values)));
            break;
        case Envelope::Kind::error:
            finish(envelope.id, CallError{envelope.code, std::move(envelope.message)});
            break;
        case Envelope::Kind::event:
            if (!options_.onEvent) break;
            try {
                options_.onEvent(envelope.selector, envelope.values);
            } catch (const std::exception& e) {
                log().error("The handler of the event {} fails: {}", envelope.selector, e.what());
            } catch (...) {
                log().error("The handler of the event {} fails.", envelope.selector);
            }
            break;
        default:
            breakOff(fmt::format("a server sends no {} frame", Envelope::kindName(envelope.kind)));
            break;
    }
}

void ClientConnection::breakOff(const std::string& problem) {
    log().error("{} breaks the protocol: {}.", describePeer(), problem);
    closeNow(CloseReason::brokenFrame, problem);
}

CallError ClientConnection::closingError(CloseReason reason) const {
    if (refusedCode_) {
        if (*refusedCode_ == CallError::refused) {
            return {CallError::refused, fmt::format("{} refuses this program.", describePeer())};
        }
        return {CallError::invalid, fmt::format("{} does not serve {}.", describePeer(), options_.protocol)};
    }
    if (reason == CloseReason::closedHere) return {CallError::invalid, "The connection is closed."};
    if (!welcomed_) return {CallError::invalid, fmt::format("There is no connection to the peer at {}.", where())};
    return {CallError::interrupted, fmt::format("The connection to {} is interrupted.", describePeer())};
}

void ClientConnection::handleClosed(CloseReason reason, const std::string& detail) {
    CallError error = closingError(reason);
    endError_ = error;
    if (reason != CloseReason::closedHere) {
        log().notice("The connection to {} ends: {}", where(), detail);
    }
    std::map<std::uint64_t, Pending> pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, call] : pending) {
        if (call.timer) call.timer->cancel();
        deliver(call.callback, error);
    }
    // Let go of the owner's handlers: they may hold what holds this client.
    auto onClosed = std::move(options_.onClosed);
    options_.onClosed = nullptr;
    options_.onEvent = nullptr;
    if (!onClosed) return;
    try {
        onClosed(error);
    } catch (const std::exception& e) {
        log().error("The handler of a closed connection fails: {}", e.what());
    } catch (...) {
        log().error("The handler of a closed connection fails.");
    }
}

std::optional<std::string> ClientConnection::serverUserProblem(int fd) const {
    if (!options_.serverUser) return std::nullopt;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
        return fmt::format("The server at {} cannot be identified; Kestrand does not talk to it.", where());
    }
    if (credentials.uid != *options_.serverUser) {
        return fmt::format("The server at {} runs as user {}, not user {}; Kestrand does not talk to it.", where(),
                           credentials.uid, *options_.serverUser);
    }
    return std::nullopt;
}

std::string ClientConnection::where() const {
    return options_.socketPath.empty() ? std::string("a connected socket") : options_.socketPath;
}

std::string ClientConnection::describePeer() const { return fmt::format("The peer at {}", where()); }

std::shared_ptr<ClientConnection> ClientConnection::self() {
    return std::static_pointer_cast<ClientConnection>(shared_from_this());
}

}  // namespace kestrand::ipc
