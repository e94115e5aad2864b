/*
 * Carries one peer from arrival to close. begin() arms the hello timer and starts reading;
 * handleEnvelope() lets only a hello through until handleHello() has set welcomed_, and then
 * passes calls and events to the handlers found in the shared ServerCore. The timers, welcomed_
 * and keptWhileSilent_ are used on the strand and have no lock, while callsOpen_ is atomic because
 * answers may come from other threads. On close, handleClosed() cancels the timers, gives the
 * number back to the core and runs the hooks.
 */
#include "platform/ipc/ServerConnection.h"

#include <fmt/format.h>

#include "platform/ipc/CallError.h"
#include "platform/ipc/Reply.h"
#include "platform/ipc/ServerCore.h"

namespace kestrand::ipc {

// The base is built first, so it reads the limits before core is moved into core_. No timer is
// armed here: a wait needs self(), which works only once a shared_ptr owns the object.
ServerConnection::ServerConnection(Socket socket, PeerInfo peer, std::uint64_t number,
                                   std::shared_ptr<ServerCore> core)
    : Connection(std::move(socket), core->options().limits, core->options().logCategory),
      peer_(std::move(peer)),
      number_(number),
      core_(std::move(core)),
      helloTimer_(executor()),
      idleTimer_(executor()) {
    useBudget(core_->budget(), peer_.uid);
}

void ServerConnection::begin() {
    armHelloTimer();
    core_->arrived(self());
    start();
}

void ServerConnection::armHelloTimer() {
    helloTimer_.expires_after(core_->options().helloTimeout);
    helloTimer_.async_wait([self = self()](const std::error_code& ec) {
        // ec is set when the wait was cancelled or armed anew. welcomed_ covers a wait that had
        // already run out when the hello was handled, which cancel() can no longer stop.
        if (ec || self->closed() || self->welcomed_) return;
        // A hello that waits for room, or comes at the floor's pace, is
        // no silence.
        if (self->frameUnderWay()) {
            self->armHelloTimer();
            return;
        }
        self->logLine(LogLevel::notice,
                      fmt::format("{} sends no hello in time; its connection closes.", self->describePeer()));
        self->closeNow(CloseReason::brokenFrame, "No hello in time.");
    });
}

// The cancel alone would not last: armIdleTimer() is called again at the next frame and after the
// last answer, and the flag makes it return early.
void ServerConnection::keepWhileSilent() {
    keptWhileSilent_ = true;
    idleTimer_.cancel();
}

// Setting a new expiry cancels the wait before it, so the latest frame counts: with a time-out of
// 60 s, frames at 0 s and 50 s move the end from 60 s to 110 s.
void ServerConnection::armIdleTimer() {
    const auto& timeout = core_->options().idleTimeout;
    if (!timeout || keptWhileSilent_ || closed()) return;
    // Every frame from the peer starts the wait again.
    idleTimer_.expires_after(*timeout);
    idleTimer_.async_wait([self = self()](const std::error_code& ec) {
        if (ec || self->closed() || self->keptWhileSilent_) return;
        // A frame came after this wait ran out but before it was served:
        // the wait it started stands instead.
        if (self->idleTimer_.expiry() > std::chrono::steady_clock::now()) return;
        // Waiting for room, a frame read at the floor's pace, or a call
        // waiting for its answer is no silence: the wait starts again once
        // the frame is handled or the last call answered.
        if (self->frameUnderWay() || self->callsOpen_.load() > 0) {
            self->armIdleTimer();
            return;
        }
        self->logLine(LogLevel::notice,
                      fmt::format("{} sends nothing for a long time; its connection closes.", self->describePeer()));
        self->closeNow(CloseReason::closedHere, "The peer stays silent.");
    });
}

bool ServerConnection::sendEvent(std::string selector, Json args) {
    if (!args.is_array()) return false;
    return send(Envelope::event(std::move(selector), std::move(args)));
}

void ServerConnection::callOpened() { ++callsOpen_; }

// With two calls open, the first answer takes the count from 2 to 1 and returns; the second takes
// it to 0 and arms the timer, by a post because the timer belongs to the strand.
void ServerConnection::callSettled() {
    if (--callsOpen_ > 0) return;
    // The wait for silence starts at the last answer, not at the frame
    // that asked for it.
    asio::post(executor(), [self = self()] { self->armIdleTimer(); });
}

void ServerConnection::sendReplyError(std::uint64_t id, std::string message) {
    logLine(LogLevel::error, fmt::format("{} gets an error instead of a reply: {}", describePeer(), message));
    send(Envelope::error(id, CallError::replyInvalid, std::move(message)));
}

void ServerConnection::dropReply(std::uint64_t id, const std::string& selector) {
    if (!isOpen()) return;
    const std::string message = fmt::format("The handler of {} drops its reply.", selector);
    logLine(LogLevel::error, fmt::format("{} gets no reply to {}: the handler drops it.", describePeer(), selector));
    send(Envelope::error(id, CallError::replyInvalid, message));
}

void ServerConnection::handleEnvelope(Envelope envelope) {
    if (core_->stopped()) return;  // closing already; start no handler
    if (welcomed_) armIdleTimer();
    if (!welcomed_) {
        if (envelope.kind == Envelope::Kind::hello) {
            handleHello(envelope);
        } else {
            breakOff(fmt::format("a {} frame comes before its hello", Envelope::kindName(envelope.kind)));
        }
        return;
    }
    switch (envelope.kind) {
        case Envelope::Kind::call:
            dispatchCall(std::move(envelope));
            break;
        case Envelope::Kind::event:
            dispatchEvent(envelope);
            break;
        // A second hello after the welcome lands here too and ends the connection.
        default:
            breakOff(fmt::format("a client sends no {} frame", Envelope::kindName(envelope.kind)));
            break;
    }
}

void ServerConnection::handleHello(const Envelope& hello) {
    helloTimer_.cancel();
    // Checked before the protocol, so a peer that fails both gets the refused code, not the
    // invalid one.
    if (auto why = core_->requirement().refusal(peer_)) {
        logLine(LogLevel::notice, fmt::format("{} is refused: {}.", describePeer(), *why));
        refuse(CallError::refused);
        return;
    }
    if (hello.protocol != core_->protocol() || hello.version != Envelope::protocolVersion) {
        logLine(LogLevel::notice, fmt::format("{} asks for {} version {}, which is not served here.", describePeer(), hello.protocol,
                     hello.version));
        refuse(CallError::invalid);
        return;
    }
    // Set before the welcome goes out, since the next frame is judged by this flag. The larger
    // frame limit also waits until both checks have passed.
    welcomed_ = true;
    allowLargeFrames(core_->budget()->limits().payloadLimit(peer_.uid));
    armIdleTimer();
    sendHere(Envelope::welcome());
    core_->opened(self());
}

// The peer gets the code before the close, unlike in breakOff(), which closes at once without a
// frame.
void ServerConnection::refuse(int code) {
    sendHere(Envelope::refused(code));
    closeAfterSending();
}

void ServerConnection::dispatchCall(Envelope call) {
    // The call's bytes stay claimed until it is answered: the work it
    // queued (a command waiting for the plan) counts as its account's.
    Reply reply(self(), call.id, call.selector, shareFrameClaim());
    const CallHandler* handler = core_->findCall(call.selector);
    if (!handler) {
        logLine(LogLevel::notice, fmt::format("{} calls {}, which no handler answers.", describePeer(), call.selector));
        reply.fail(CallError::replyInvalid, fmt::format("No handler answers {}.", call.selector));
        return;
    }
    // An exception stops here, so a failing handler does not end the connection; its text goes to
    // the log, not to the peer.
    try {
        (*handler)(call.values, std::move(reply));
    } catch (const std::exception& e) {
        logLine(LogLevel::error, fmt::format("The handler of {} fails: {}", call.selector, e.what()));
    } catch (...) {
        logLine(LogLevel::error, fmt::format("The handler of {} fails.", call.selector));
    }
}

void ServerConnection::dispatchEvent(const Envelope& event) {
    const EventHandler* handler = core_->findEvent(event.selector);
    if (!handler) {
        logLine(LogLevel::debug, fmt::format("{} sends the event {}, which no handler takes.", describePeer(), event.selector));
        return;
    }
    try {
        (*handler)(event.values, self());
    } catch (const std::exception& e) {
        logLine(LogLevel::error, fmt::format("The handler of the event {} fails: {}", event.selector, e.what()));
    } catch (...) {
        logLine(LogLevel::error, fmt::format("The handler of the event {} fails.", event.selector));
    }
}

void ServerConnection::breakOff(const std::string& problem) {
    logLine(LogLevel::error, fmt::format("{} breaks the protocol: {}.", describePeer(), problem));
    closeNow(CloseReason::brokenFrame, problem);
}

void ServerConnection::handleClosed(CloseReason, const std::string& detail) {
    // A pending wait holds a shared_ptr to this connection; cancelling releases it early instead
    // of when the time runs out.
    helloTimer_.cancel();
    idleTimer_.cancel();
    logLine(LogLevel::debug, fmt::format("The connection of {} ends: {}", describePeer(), detail));
    // Forgotten before the hooks run, so a hook that asks for the open connections does not find
    // this one. The closed hook pairs with the opened one, hence only for welcomed peers; the
    // ended hook pairs with the arrival.
    core_->forget(number_);
    if (welcomed_) core_->closed(self());
    core_->ended(self());
}

void ServerConnection::logLine(LogLevel level, std::string_view line) const {
    core_->peerLine(peer_.uid, level, line);
}

void ServerConnection::logAboutPeer(LogLevel level, const std::string& line) const { logLine(level, line); }

std::string ServerConnection::describePeer() const {
    return fmt::format("Process {} ({})", peer_.pid,
                       peer_.executable ? peer_.executable->path : std::string("executable unknown"));
}

std::shared_ptr<ServerConnection> ServerConnection::self() {
    return std::static_pointer_cast<ServerConnection>(shared_from_this());
}

}  // namespace kestrand::ipc
