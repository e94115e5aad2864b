#include "filter/linux/QueueLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <variant>

namespace kestrand {

namespace {

// Datagrams read before verdicts go out and waiting drops are looked at again.
constexpr int datagramsPerRound = 64;
constexpr auto resetFailureLogInterval = std::chrono::seconds(60);
// The longest wait without packets: a block that starts by the clock
// reaches the connections open by then within this time.
constexpr int blockedSetLookMs = 5000;

}  // namespace

QueueLoop::QueueLoop(PacketQueue& queue, FlowTable& table, ResetSender& resets, ConnectionTracking* tracking,
                     PacketLog* serverAnswers)
    : queue_(queue),
      table_(table),
      resets_(resets),
      tracking_(tracking),
      serverAnswers_(serverAnswers) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::runtime_error("The filter cannot make an event descriptor.");
    // The descriptors are registered once: a wait then costs no
    // registration on every socket, only the wait itself.
    waits_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (waits_ < 0) {
        ::close(wake_);
        throw std::runtime_error("The filter cannot make an event descriptor.");
    }
    const std::pair<int, std::uint32_t> sources[] = {
        {queue_.descriptor(), queueReady},
        {wake_, wakeReady},
        {tracking_ ? tracking_->descriptor() : -1, endsReady},
        {serverAnswers_ ? serverAnswers_->descriptor() : -1, answersReady},
    };
    for (auto [fd, tag] : sources) {
        if (fd < 0) continue;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = tag;
        if (::epoll_ctl(waits_, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(waits_);
            ::close(wake_);
            throw std::runtime_error("The filter cannot wait on its packet sources.");
        }
    }
}

QueueLoop::~QueueLoop() {
    stop();
    ::close(waits_);
    ::close(wake_);
}

void QueueLoop::start() { thread_ = std::thread([this] { run(); }); }

void QueueLoop::stop() {
    stopping_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

void QueueLoop::blockedSetChanged() {
    setChanged_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
}

void QueueLoop::keepOpenConnections() {
    if (!tracking_) return;
    auto live = tracking_->liveConnections();
    if (const auto* error = std::get_if<std::string>(&live)) {
        log_.error("{}; a block reaches only the connections opened from now on.", *error);
        return;
    }
    auto kept = table_.keepOpenConnections(std::get<std::vector<ConnectionTracking::Live>>(live),
                                           ClockReading::current());
    log_.notice("The filter keeps {} connections that were open before it started; the next block closes them.",
                kept);
}

void QueueLoop::run() {
    std::vector<PacketVerdict> verdicts;
    keepOpenConnections();
    while (!stopping_) {
        epoll_event events[4];
        int count = ::epoll_wait(waits_, events, 4, pollTimeoutMs());
        if (count < 0 && errno != EINTR) {
            log_.error("The filter cannot wait for packets: errno {}", errno);
            break;
        }
        // Readable or in error (a socket that overflowed): either way read.
        std::uint32_t ready = 0;
        for (int i = 0; i < count; ++i) ready |= events[i].data.u32;
        // Ends first: a new connection over an ended one's address pair is
        // told of before its data, which must not lose its name to the
        // old one's end.
        if (ready & endsReady) takeEnds();
        if (ready & queueReady) drain(verdicts);
        // Copies come without queued packets too (a client that waits for
        // its server): they must not fill the log's socket.
        if (ready & answersReady) takeServerAnswers(verdicts);
        if (ready & wakeReady) {
            std::uint64_t woken = 0;
            [[maybe_unused]] auto read = ::read(wake_, &woken, sizeof woken);
        }
        if (setChanged_.exchange(false)) reopenBlockedConnections();
        table_.expire(ClockReading::current(), verdicts);
        send(verdicts);
    }
    table_.releaseAll(ClockReading::current(), verdicts);
    send(verdicts);
}

void QueueLoop::drain(std::vector<PacketVerdict>& verdicts) {
    for (int i = 0; i < datagramsPerRound && !stopping_; ++i) {
        auto batch = queue_.receive();
        noteErrors(batch.errors);
        // After the queue's read: every end the kernel told before it
        // queued these packets (a SYN that replaces an ended connection
        // is queued after the end is told), and every server's answer that
        // these packets' clients can have seen, are in their sockets by now.
        if (!batch.packets.empty()) {
            takeEnds();
            takeServerAnswers(verdicts);
            auto now = ClockReading::current();
            for (const auto& packet : batch.packets) table_.handle(packet, now, verdicts);
            // The first datagram of a round is most often all there is (a
            // connection's SYN, its first request): its verdicts go out
            // before the read that finds the queue empty, so its client
            // waits no longer than the packets take. The datagrams of a
            // burst after it wait for the round's end, one send for all.
            if (i == 0) send(verdicts);
        }
        if (batch.wouldBlock) return;
    }
}

void QueueLoop::takeEnds() {
    if (!tracking_) return;
    for (const auto& key : tracking_->takeEnded()) table_.connectionEnded(key);
}

void QueueLoop::takeServerAnswers(std::vector<PacketVerdict>& verdicts) {
    if (!serverAnswers_) return;
    auto batch = serverAnswers_->take();
    noteErrors(batch.errors);
    if (batch.lost) {
        // A lost copy settles nothing: only an answer read whole from its
        // first byte does, so the flow's next flight is read instead.
        ++answerCopiesLostSinceLog_;
        auto now = std::chrono::steady_clock::now();
        if (!lastAnswerLossLog_ || now >= *lastAnswerLossLog_ + resetFailureLogInterval) {
            log_.notice("The filter missed copies of servers' answers ({} times since the last report); those "
                        "connections are decided by their client's next flight.",
                        answerCopiesLostSinceLog_);
            answerCopiesLostSinceLog_ = 0;
            lastAnswerLossLog_ = now;
        }
    }
    // Without the connection table nothing could be settled: the flows
    // stay as they are, their next flights read as any undecided flow's.
    if (!tracking_ || batch.packets.empty()) return;
    auto now = ClockReading::current();
    const auto steady = std::chrono::steady_clock::now();
    for (auto copy : batch.packets) {
        // A local connection whose destination nat OUTPUT rewrote: its
        // server's answer comes from the server's own address, and only
        // its connection names the flow.
        if (auto key = table_.unplacedServerCopy(copy); key && translatedLookups_.take(steady))
            copy.connection = tracking_->originalOf(*key);
        table_.handleServerCopy(copy, now, verdicts);
    }
    // At once: a queued packet of the connection that is handled after
    // this meets the settled mark.
    for (const auto& key : table_.takeConnectionsToSettle()) {
        if (auto error = tracking_->settleAllowed(key)) noteTrackingFailure(*error);
    }
    // A settled flow's name can make room by closing another connection,
    // which no verdict of this round may come to take out: at once too.
    closeForRoom();
}

void QueueLoop::send(std::vector<PacketVerdict>& verdicts) {
    if (!verdicts.empty()) {
        if (auto error = queue_.send(verdicts)) log_.error("{}", *error);
        verdicts.clear();
        // A server is reset only once the drop of its client's segment is out.
        for (const auto& reset : table_.takeServerResets()) {
            if (auto error = resets_.send(reset)) noteResetFailure(*error);
        }
    }
    closeForRoom();
}

void QueueLoop::closeForRoom() {
    for (const auto& key : table_.takeConnectionsToClose()) {
        if (!tracking_) continue;
        if (auto error = tracking_->close(key)) noteTrackingFailure(*error);
    }
}

void QueueLoop::reopenBlockedConnections() {
    auto keys = table_.connectionsToReopen(ClockReading::current());
    if (keys.empty()) return;
    table_.reopened(keys);
    if (!tracking_) {
        log_.error("The filter cannot reach {} open connections whose names are blocked now.", keys.size());
        return;
    }
    std::size_t reopened = 0;
    for (const auto& key : keys) {
        if (auto error = tracking_->reopen(key))
            noteTrackingFailure(*error);
        else
            ++reopened;
    }
    log_.notice("The filter reopens {} connections whose names are blocked now.", reopened);
}

void QueueLoop::noteTrackingFailure(const std::string& reason) {
    ++trackingFailuresSinceLog_;
    auto now = std::chrono::steady_clock::now();
    if (lastTrackingFailureLog_ && now < *lastTrackingFailureLog_ + resetFailureLogInterval) return;
    log_.error("{} ({} since the last report)", reason, trackingFailuresSinceLog_);
    trackingFailuresSinceLog_ = 0;
    lastTrackingFailureLog_ = now;
}

void QueueLoop::noteResetFailure(const std::string& reason) {
    ++resetFailuresSinceLog_;
    // One line a minute: a reset that cannot go out fails for every drop.
    auto now = std::chrono::steady_clock::now();
    if (lastResetFailureLog_ && now < *lastResetFailureLog_ + resetFailureLogInterval) return;
    log_.error("{} ({} since the last report)", reason, resetFailuresSinceLog_);
    resetFailuresSinceLog_ = 0;
    lastResetFailureLog_ = now;
}

int QueueLoop::pollTimeoutMs() const {
    auto now = std::chrono::steady_clock::now();
    auto deadline = table_.nextDeadline(now);
    if (!deadline) return blockedSetLookMs;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000));
}

void QueueLoop::noteErrors(const std::vector<std::string>& errors) {
    for (const auto& error : errors) log_.error("{}", error);
}

}  // namespace kestrand
