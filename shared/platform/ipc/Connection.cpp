#include "platform/ipc/Connection.h"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kestrand::ipc {

namespace {

constexpr std::size_t readChunkBytes = 64 * 1024;
// Before the greeting a connection reads in small chunks, so a crowd of
// connections that never say hello holds little memory.
constexpr std::size_t greetingChunkBytes = FrameCodec::headerBytes + FrameCodec::maxGreetingPayloadBytes;
constexpr std::size_t maxFramesPerWrite = 64;
// How long a connection that is closing waits for its last frames (a
// refusal) to leave before it closes anyway.
constexpr auto lingerLimit = std::chrono::seconds(5);
// How soon a frame whose bytes wait unread is looked at again.
constexpr auto floorRecheck = std::chrono::milliseconds(100);

bool isPeerGone(const std::error_code& ec) {
    return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
}

}  // namespace

Connection::Connection(Socket socket, ConnectionLimits limits, std::string logCategory)
    : executor_(socket.get_executor()),
      socket_(std::move(socket)),
      limits_(limits),
      log_(std::move(logCategory)),
      codec_(FrameCodec::maxGreetingPayloadBytes),
      floorTimer_(executor_),
      readBuffer_(greetingChunkBytes, '\0'),
      lingerTimer_(executor_) {}

bool Connection::send(const Envelope& envelope) {
    OutFrame frame = envelope.encodeFrame();
    if (frame.payloadSize() > FrameCodec::maxPayloadBytes) return false;
    if (!open_.load()) return true;
    asio::post(executor_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
        self->enqueue(std::move(frame));
    });
    return true;
}

bool Connection::sendHere(const Envelope& envelope) {
    OutFrame frame = envelope.encodeFrame();
    if (frame.payloadSize() > FrameCodec::maxPayloadBytes) return false;
    enqueue(std::move(frame));
    return true;
}

void Connection::close() {
    if (!open_.load()) return;
    asio::post(executor_,
               [self = shared_from_this()] { self->closeNow(CloseReason::closedHere, "The connection is closed."); });
}

bool Connection::peerGone() {
    const std::lock_guard lock(descriptorMutex_);
    if (!open_.load()) return true;
    pollfd watched{socket_.native_handle(), POLLRDHUP, 0};
    if (::poll(&watched, 1, 0) <= 0) return false;
    return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void Connection::resumeReading() {
    asio::post(executor_, [self = shared_from_this()] {
        if (!self->readingHeld_) return;
        self->readingHeld_ = false;
        if (self->closed_) return;
        self->handleFrames();
    });
}

void Connection::useBudget(std::shared_ptr<FrameBudget> budget, uid_t account) {
    budget_ = std::move(budget);
    account_ = account;
}

void Connection::allowLargeFrames(std::size_t limit) {
    codec_.setLimit(limit);
    // The buffer of a read under way is replaced only between reads.
    largeFrames_ = true;
}

void Connection::start() {
    readMore();
    writeMore();
}

void Connection::releaseWrites() {
    writesHeld_ = false;
    writeMore();
}

Connection::~Connection() {
    // A connection let go without a close (a stopped server's) still gives
    // its account's count back.
    dropQueue();
}

void Connection::queueFrame(OutFrame frame) {
    queuedBytes_ += frame.size();
    queue_.push_back(std::move(frame));
}

void Connection::closeAfterSending() {
    if (closed_) return;
    draining_ = true;
    if (!writing_ && (queue_.empty() || writesHeld_ || writeFailed_)) {
        closeNow(CloseReason::closedHere, "The connection is closed.");
        return;
    }
    lingerTimer_.expires_after(lingerLimit);
    lingerTimer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
        if (!ec) self->closeNow(CloseReason::closedHere, "The peer does not take the last frames.");
    });
}

void Connection::closeNow(CloseReason reason, const std::string& detail) {
    if (closed_) return;
    closed_ = true;
    closeReason_ = reason;
    open_.store(false);
    {
        const std::lock_guard lock(descriptorMutex_);
        std::error_code ignored;
        socket_.shutdown(Socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
    lingerTimer_.cancel();
    floorTimer_.cancel();
    dropQueue();
    handleClosed(reason, detail);
    // What was read of a frame is dropped with its claim (after the
    // handlers: `detail` may be the codec's own error).
    codec_ = FrameCodec(0);
    frameClaim_.reset();
    waitingSelf_.reset();
}

void Connection::readMore() {
    if (largeFrames_ && readBuffer_.size() < readChunkBytes) readBuffer_.assign(readChunkBytes, '\0');
    socket_.async_read_some(asio::buffer(readBuffer_),
                            [self = shared_from_this()](const std::error_code& ec, std::size_t bytes) {
                                self->onRead(ec, bytes);
                            });
}

void Connection::onRead(const std::error_code& ec, std::size_t bytes) {
    if (closed_) return;
    if (ec) {
        if (isPeerGone(ec)) {
            closeNow(CloseReason::peerClosed, "The peer closes the connection.");
        } else {
            closeNow(CloseReason::ioError, ec.message());
        }
        return;
    }
    if (draining_) return;
    codec_.append(std::string_view(readBuffer_.data(), bytes));
    handleFrames();
}

void Connection::handleFrames() {
    while (!closed_ && !draining_) {
        if (!claimNextFrame()) return;
        if (!handleNextFrame()) break;
        // The frame is done (its text and value are freed by now); its
        // bytes go back unless a reply still holds them.
        frameClaim_.reset();
        // Its handler held the reading: resumeReading() goes on from here.
        if (readingHeld_) return;
    }
    if (closed_ || draining_) return;
    if (codec_.failed()) {
        logAboutPeer(LogLevel::error,
                     fmt::format("{} sends a frame that cannot be read: {}", describePeer(), codec_.error()));
        closeNow(CloseReason::brokenFrame, codec_.error());
        return;
    }
    readMore();
}

bool Connection::claimNextFrame() {
    if (!budget_ || frameClaim_) return true;
    const std::optional<std::size_t> bytes = codec_.nextFrameBytes();
    if (!bytes) return true;
    FrameClaim claim = budget_->claim(account_, *bytes, [weak = weak_from_this()](FrameClaim handed) {
        // Dropped unused (the connection is gone or closes first), the
        // claim goes back to the next frame in turn.
        auto self = weak.lock();
        if (!self) return;
        asio::post(self->executor_, [self, handed = std::make_shared<FrameClaim>(std::move(handed))] {
            self->waitingSelf_.reset();
            if (self->closed_) return;
            self->holdFrame(handed);
            self->handleFrames();
        });
    });
    if (!claim.holds()) {
        waitingSelf_ = shared_from_this();
        return false;
    }
    holdFrame(std::make_shared<FrameClaim>(std::move(claim)));
    return true;
}

void Connection::holdFrame(std::shared_ptr<FrameClaim> claim) {
    frameClaim_ = std::move(claim);
    // The floor's clock starts now: time spent waiting for room is ours.
    frameSince_ = std::chrono::steady_clock::now();
    watchFloor();
}

void Connection::watchFloor() {
    // A frame that is here whole needs no watching.
    if (codec_.pendingBytes() >= frameClaim_->bytes()) return;
    const auto deadline = budget_->limits().floorDeadline(account_, frameSince_, codec_.pendingBytes());
    if (!deadline) return;
    floorTimer_.expires_at(*deadline);
    floorTimer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
        if (!ec) self->onFloorTimer();
    });
}

void Connection::onFloorTimer() {
    if (closed_ || !frameClaim_) return;
    const std::size_t frameBytes = frameClaim_->bytes();
    const std::size_t received = std::min(codec_.pendingBytes(), frameBytes);
    if (received >= frameBytes) return;
    const auto deadline = budget_->limits().floorDeadline(account_, frameSince_, received);
    std::error_code ignored;
    if (!deadline || std::chrono::steady_clock::now() < *deadline || socket_.available(ignored) > 0) {
        // Still on pace, or bytes wait that this side has not read yet
        // (its threads were busy): the peer is not the slow one.
        if (deadline) {
            floorTimer_.expires_at(std::max(*deadline, std::chrono::steady_clock::now() + floorRecheck));
            floorTimer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
                if (!ec) self->onFloorTimer();
            });
        }
        return;
    }
    const auto& limits = budget_->limits();
    const std::string problem =
        std::chrono::steady_clock::now() - frameSince_ >= limits.longestHold
            ? fmt::format("A frame of {} bytes is not whole {} s after it began ({} so far).", frameBytes,
                          std::chrono::duration_cast<std::chrono::seconds>(limits.longestHold).count(), received)
            : fmt::format("A frame of {} bytes comes slower than {} bytes a second ({} so far).", frameBytes,
                          limits.floorBytesPerSecond, received);
    logAboutPeer(LogLevel::notice,
                 fmt::format("{} sends a frame too slowly; its connection closes: {}", describePeer(), problem));
    closeNow(CloseReason::brokenFrame, problem);
}

bool Connection::handleNextFrame() {
    std::optional<std::string> payload = codec_.next();
    if (!payload) return false;
    Envelope envelope;
    std::string problem;
    try {
        envelope = Envelope::parse(*payload);
    } catch (const EnvelopeError& e) {
        problem = e.what();
    }
    // The frame's text is freed before its claim can go back.
    payload.reset();
    if (!problem.empty()) {
        logAboutPeer(LogLevel::error, fmt::format("{} sends a frame that cannot be read: {}", describePeer(), problem));
        closeNow(CloseReason::brokenFrame, problem);
        return false;
    }
    handleEnvelope(std::move(envelope));
    return true;
}

void Connection::enqueue(OutFrame frame) {
    if (closed_ || draining_ || writeFailed_) return;
    // A frame is taken while what waits before it is under the limit (a
    // frame is bounded by the frame limit already), so the largest reply
    // reaches a peer that reads even behind a few events, while a peer that
    // stops reading is closed once what piles up passes the limit. A
    // server holds each account to the same limit over all its connections
    // (counted by the budget), so that opening more connections that do
    // not read holds no more.
    if (queuedBytes_ >= limits_.maxQueuedBytes ||
        (budget_ && !budget_->queueOut(account_, frame.size(), limits_.maxQueuedBytes))) {
        logAboutPeer(LogLevel::notice, fmt::format("{} does not read what it is sent; its connection closes.", describePeer()));
        closeNow(CloseReason::queueFull, "The peer does not read what it is sent.");
        return;
    }
    queueFrame(std::move(frame));
    writeMore();
}

void Connection::dropFrames(std::size_t frames) {
    for (std::size_t i = 0; i < frames && !queue_.empty(); ++i) {
        const std::size_t bytes = queue_.front().size();
        queuedBytes_ -= bytes;
        queue_.pop_front();
        if (budget_) budget_->sentOut(account_, bytes);
    }
}

void Connection::dropQueue() { dropFrames(queue_.size()); }

void Connection::writeMore() {
    if (writing_ || writesHeld_ || writeFailed_ || closed_ || queue_.empty()) return;
    const std::size_t frames = std::min(queue_.size(), maxFramesPerWrite);
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(3 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const OutFrame& frame = queue_[i];
        buffers.push_back(asio::buffer(frame.head));
        if (!frame.shared.empty()) buffers.push_back(asio::buffer(frame.shared.data(), frame.shared.size()));
        if (!frame.tail.empty()) buffers.push_back(asio::buffer(frame.tail));
    }
    writing_ = true;
    asio::async_write(socket_, buffers, [self = shared_from_this(), frames](const std::error_code& ec, std::size_t) {
        self->onWritten(ec, frames);
    });
}

void Connection::onWritten(const std::error_code& ec, std::size_t frames) {
    writing_ = false;
    if (closed_) return;
    if (ec) {
        if (isPeerGone(ec)) {
            // The peer is gone, but what it sent before it went (a refusal,
            // the last replies) still waits to be read; the read side closes.
            writeFailed_ = true;
            dropQueue();
            if (draining_) closeNow(CloseReason::peerClosed, "The peer closes the connection.");
        } else {
            closeNow(CloseReason::ioError, ec.message());
        }
        return;
    }
    dropFrames(frames);
    if (draining_ && queue_.empty()) {
        closeNow(CloseReason::closedHere, "The connection is closed.");
        return;
    }
    writeMore();
}

}  // namespace kestrand::ipc
