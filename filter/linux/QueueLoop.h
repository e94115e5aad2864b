#pragma once
// The thread that serves the packet queue: it waits for packets or for a
// drop's source lookup, hands packets to the flow table and sends back the
// verdicts (those of a round's first read at once, the rest of a burst
// as one batch), each time then the resets that close the server's end
// of the connections those verdicts rejected (the kernel has rejected the
// client's packet and marked the connection by the time the verdicts are
// sent). Nothing else runs on it: logging and source lookups happen on
// other threads. Stopping releases every held packet before the thread
// ends, so that nothing stays queued behind a filter that is gone.
//
// With the kernel's connection table at hand (ConnectionTracking) it also
// hears of ended connections, which the flow table then forgets, and,
// when another set of blocked hosts comes into force, clears the saved
// decision of the live connections whose names it blocks, so that their
// next data is judged again. When it starts, it hands the connections
// open already to the flow table, which keeps them without a name.
//
// Every packet the table judges comes through the one queue, in the order
// the kernel queued it: a connection's SYN before its data, an earlier
// connection's packets before a later one's over the same address pair.
// The ends of connections are read at the start of each round and again
// after each read of the queue, before its packets: an end the kernel
// told before it queued a new connection's SYN over the same address pair
// is handled before that SYN, never after it.
//
// With the log of servers' answers (PacketLog) and the connection table,
// each round reads the queue first, then everything in the log, hands the
// copies to the flow table and only then the queued packets: a server's
// copy is in the log before its client can answer it, so the client's
// next flight never meets a connection that a ServerHello should have
// settled but has not. The table checks each copy against the connection
// it watches (FlowTable::handleServerCopy), so an earlier connection's
// answer settles nothing of a later one. A copy whose addresses name no
// flow has its connection looked up in the kernel's table first: a local
// connection whose destination nat OUTPUT rewrote is known to the queue by
// the address its program asked for. The connections it settles are
// flipped in the kernel's table at once, before any later packet of theirs
// gets its verdict. A lost copy settles nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "filter/linux/ConnectionTracking.h"
#include "filter/linux/FlowTable.h"
#include "filter/linux/LookupAllowance.h"
#include "filter/linux/PacketLog.h"
#include "filter/linux/PacketQueue.h"
#include "filter/linux/ResetSender.h"
#include "platform/Log.h"

namespace kestrand {

class QueueLoop {
public:
    // `tracking` may be null: a block then reaches only new connections.
    // `serverAnswers` may be null: a watched flow's client then pays a
    // queue trip for its next flight, as any undecided flow does.
    QueueLoop(PacketQueue& queue, FlowTable& table, ResetSender& resets, ConnectionTracking* tracking = nullptr,
              PacketLog* serverAnswers = nullptr);
    QueueLoop(const QueueLoop&) = delete;
    QueueLoop& operator=(const QueueLoop&) = delete;
    ~QueueLoop();

    void start();
    // Safe from any thread; returns when the thread has ended.
    void stop();
    // Safe from any thread, never waits: another set of blocked hosts is
    // in force.
    void blockedSetChanged();

private:
    void run();
    // Reads what waits (a bounded number of datagrams), then returns.
    void drain(std::vector<PacketVerdict>& verdicts);
    void send(std::vector<PacketVerdict>& verdicts);
    // Closes the connections the table made room by closing.
    void closeForRoom();
    // Hands every end of a connection that the kernel told so far to the
    // flow table.
    void takeEnds();
    // Hands every copy waiting in the log of servers' answers to the flow
    // table and settles the connections that they decide.
    void takeServerAnswers(std::vector<PacketVerdict>& verdicts);
    int pollTimeoutMs() const;
    void noteErrors(const std::vector<std::string>& errors);
    void noteResetFailure(const std::string& reason);
    void reopenBlockedConnections();
    // Takes in the connections open before the filter started, whose
    // names it never saw.
    void keepOpenConnections();
    void noteTrackingFailure(const std::string& reason);

    PacketQueue& queue_;
    FlowTable& table_;
    ResetSender& resets_;
    ConnectionTracking* tracking_;
    PacketLog* serverAnswers_;
    std::uint64_t answerCopiesLostSinceLog_ = 0;
    // Lookups of translated connections (see LookupAllowance).
    LookupAllowance translatedLookups_{1000};
    std::optional<std::chrono::steady_clock::time_point> lastAnswerLossLog_;
    std::atomic<bool> setChanged_{false};
    std::uint64_t trackingFailuresSinceLog_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastTrackingFailureLog_;
    std::uint64_t resetFailuresSinceLog_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastResetFailureLog_;
    Log log_{"filter"};
    // What each registered descriptor stands for in a wait's answer.
    static constexpr std::uint32_t queueReady = 1, wakeReady = 2, endsReady = 4, answersReady = 8;

    int wake_ = -1;   // eventfd that stop() writes
    int waits_ = -1;  // epoll descriptor of the queue, wake_, the ends and the log
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kestrand
