#pragma once
// The thread that serves the packet queue: it waits for packets or for a
// drop's source lookup, hands packets to the flow table and sends back the
// verdicts, a batch at a time, then the resets that close the server's end
// of the connections those verdicts rejected (the kernel has rejected the
// client's packet and marked the connection by the time the verdicts are
// sent). Nothing else runs on it: logging and source lookups happen on
// other threads. Stopping releases every held packet before the thread
// ends, so that nothing stays queued behind a filter that is gone.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "filter/linux/FlowTable.h"
#include "filter/linux/PacketQueue.h"
#include "filter/linux/ResetSender.h"
#include "platform/Log.h"

namespace kestrand {

class QueueLoop {
public:
    QueueLoop(PacketQueue& queue, FlowTable& table, ResetSender& resets);
    QueueLoop(const QueueLoop&) = delete;
    QueueLoop& operator=(const QueueLoop&) = delete;
    ~QueueLoop();

    void start();
    // Safe from any thread; returns when the thread has ended.
    void stop();

private:
    void run();
    // Reads what waits (a bounded number of datagrams), then returns.
    void drain(std::vector<PacketVerdict>& verdicts);
    void send(std::vector<PacketVerdict>& verdicts);
    int pollTimeoutMs() const;
    void noteErrors(const std::vector<std::string>& errors);
    void noteResetFailure(const std::string& reason);

    PacketQueue& queue_;
    FlowTable& table_;
    ResetSender& resets_;
    std::uint64_t resetFailuresSinceLog_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastResetFailureLog_;
    Log log_{"filter"};
    int wake_ = -1;  // eventfd that stop() writes
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kestrand
