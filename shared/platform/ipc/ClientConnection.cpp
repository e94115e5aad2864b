#include "platform/ipc/ClientConnection.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <fmt/format.h>

namespace kestrand::ipc {

ClientConnection::ClientConnection(Socket socket, ClientOptions options)
    : Connection(std::move(socket), options.limits, options.logCategory), options_(std::move(options)) {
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
    socket().async_connect(endpoint, [self = self()](const std::error_code& ec) {
        if (self->closed()) return;
        if (ec) {
            self->closeNow(CloseReason::ioError,
                           fmt::format("Cannot connect to {}: {}.", self->options_.socketPath, ec.message()));
            return;
        }
        const int fd = self->socket().native_handle();
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        if (auto problem = self->serverUserProblem(fd)) {
            self->log().error("{}", *problem);
            self->closeNow(CloseReason::ioError, *problem);
            return;
        }
        self->start();
        self->releaseWrites();
    });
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
