#pragma once
// One framed Unix stream socket, the common half of both ends. Everything a
// connection does runs on its own strand: reading, writing, timers and the
// virtual handlers below. send() and close() may be called from any thread.
// Writes are asynchronous and queued; reads continue while writes wait.

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Log.h"
#include "platform/ipc/ConnectionLimits.h"
#include "platform/ipc/Envelope.h"
#include "platform/ipc/FrameBudget.h"
#include "platform/ipc/FrameCodec.h"

namespace kestrand::ipc {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Socket = asio::local::stream_protocol::socket;

    enum class CloseReason {
        peerClosed,   // end of stream or a reset from the peer
        ioError,      // a read or write failed otherwise
        brokenFrame,  // the peer sent bytes that are not a frame we accept
        queueFull,    // the peer does not read what we send
        closedHere,   // our side closed it (close(), a refusal, a stop)
    };

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    virtual ~Connection();

    // The connection's strand; post work here to run in order with its
    // handlers.
    const asio::any_io_executor& executor() const { return executor_; }

    // Queues one frame. Encodes on the calling thread. Returns false (and
    // sends nothing) when the encoded frame is over the size limit; a send
    // on a closed connection is dropped and returns true.
    bool send(const Envelope& envelope);

    // Closes at once: queued frames are dropped. Safe from any thread; the
    // handlers learn of it with CloseReason::closedHere.
    void close();

    bool isOpen() const { return open_.load(); }
    // Whether the peer has gone: this side closed, or the peer closed or
    // shut down its sending side, even with frames of it still unread (a
    // connection whose reading is held learns of the end no other way).
    // A peer that stops sending is gone: this side closes once it reads
    // the end. Any thread.
    bool peerGone();

    // On the strand, from a frame's handler: read nothing more after this
    // frame until resumeReading(); whatever the peer sends meanwhile
    // waits unread in the socket buffers, as a frame waiting for room does.
    void holdReading() { readingHeld_ = true; }
    // Any thread: read on after holdReading(); nothing when not held.
    void resumeReading();
    // Why the connection closed; meaningful once it has (on the strand, or
    // in a hook that runs after the close).
    CloseReason closeReason() const { return closeReason_; }

protected:
    Connection(Socket socket, ConnectionLimits limits, std::string logCategory);

    // On the strand: begin reading (and writing, if enabled).
    void start();
    // On the strand: hold frames back until the socket is connected.
    void holdWrites() { writesHeld_ = true; }
    void releaseWrites();
    // On the strand: queue a frame directly, before start(); not counted
    // for the budget's account (a client's hello).
    void queueFrame(OutFrame frame);
    // On the strand: queue a frame behind those already queued; closes the
    // connection when the peer's queue is full.
    void enqueue(OutFrame frame);
    // On the strand: encode and queue, bypassing the post of send(). Returns
    // false when the frame is over the size limit.
    bool sendHere(const Envelope& envelope);
    // On the strand: stop reading, send what is queued, then close.
    void closeAfterSending();
    // On the strand: close at once, once.
    void closeNow(CloseReason reason, const std::string& detail);

    // Before start(): every frame from the peer is claimed from `budget`
    // for `account` before it is read whole, and waits unread while it
    // does not fit.
    void useBudget(std::shared_ptr<FrameBudget> budget, uid_t account);
    // Whether a frame is under way: waiting for room, or claimed and being
    // read at the budget's floor pace (or the connection closes). Neither
    // is silence; a frame that no floor holds (root's) can be. On the
    // strand.
    bool frameUnderWay() const {
        return waitingSelf_ != nullptr || (frameClaim_ && budget_->limits().keepsFloor(account_));
    }
    // In handleEnvelope(): the claim of the frame being handled, to keep
    // while its work goes on (a call until its reply). Its bytes go back
    // when the last holder lets go: the connection lets go once the frame's
    // text and value are freed.
    std::shared_ptr<FrameClaim> shareFrameClaim() const { return frameClaim_; }

    // On the strand: the peer passed the greeting; from now on its frames
    // may have up to `limit` bytes of payload (until then they are
    // greeting-sized).
    void allowLargeFrames(std::size_t limit = FrameCodec::maxPayloadBytes);

    Socket& socket() { return socket_; }
    const Log& log() const { return log_; }
    bool closed() const { return closed_; }

    // On the strand, for every frame that parsed.
    virtual void handleEnvelope(Envelope envelope) = 0;
    // On the strand, exactly once, after the socket was closed.
    virtual void handleClosed(CloseReason reason, const std::string& detail) = 0;
    // For log lines: "Process 1234", "The service at /run/x.socket".
    virtual std::string describePeer() const = 0;
    // Writes a line about what the peer did; a server holds each account
    // to its share of lines.
    virtual void logAboutPeer(LogLevel level, const std::string& line) const { log_.write(level, line); }

private:
    void readMore();
    void onRead(const std::error_code& ec, std::size_t bytes);
    // Handles the frames that are whole, then reads on, unless a frame
    // waits for the budget or the connection closed.
    void handleFrames();
    // Whether the next frame may be read: its bytes are claimed, or there
    // is no budget, or its length is not known yet. When false, the budget
    // hands the frame its claim once its turn for room comes.
    bool claimNextFrame();
    // Reads the next frame under `claim`, its pace watched from now.
    void holdFrame(std::shared_ptr<FrameClaim> claim);
    // Handles the next whole frame; false when there is none (or it
    // closed the connection).
    bool handleNextFrame();
    // Watches the claimed frame's pace against the budget's floor.
    void watchFloor();
    void onFloorTimer();
    void writeMore();
    // Takes the first `frames` queued frames off the queue (written or
    // dropped), and off the account's count.
    void dropFrames(std::size_t frames);
    void dropQueue();
    void onWritten(const std::error_code& ec, std::size_t frames);

    asio::any_io_executor executor_;
    Socket socket_;
    ConnectionLimits limits_;
    Log log_;
    FrameCodec codec_;
    std::shared_ptr<FrameBudget> budget_;
    uid_t account_ = 0;
    std::shared_ptr<FrameClaim> frameClaim_;
    // When the frame being read was claimed, for the floor.
    std::chrono::steady_clock::time_point frameSince_;
    asio::steady_timer floorTimer_;
    // Set while a frame waits for the budget: with no read or timer under
    // way, nothing else keeps the connection alive meanwhile.
    std::shared_ptr<Connection> waitingSelf_;
    std::string readBuffer_;
    std::deque<OutFrame> queue_;
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool writesHeld_ = false;
    bool writeFailed_ = false;
    bool draining_ = false;
    bool closed_ = false;
    bool largeFrames_ = false;
    bool readingHeld_ = false;
    // Guards the descriptor between closeNow() and peerGone(), so a
    // descriptor closed and made again elsewhere is never looked at.
    std::mutex descriptorMutex_;
    CloseReason closeReason_ = CloseReason::closedHere;
    std::atomic<bool> open_{true};
    asio::steady_timer lingerTimer_;
};

}  // namespace kestrand::ipc
