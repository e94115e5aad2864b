#pragma once
// Ends the service when a new build of its executable is on disk, so that
// systemd starts the new one. Every 30 seconds it fingerprints the
// executable file; the same new fingerprint on two ticks in a row means the
// replacement is complete.
//
// The watch does not end the process itself: it asks once, through
// requestExit, which the service routes to the plan queue so that the exit
// never cuts into a save of the plan.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

#include "platform/Log.h"

namespace kestrand {

class UpdateWatch {
public:
    using Fingerprinter = std::function<std::optional<std::string>(const std::optional<std::string>& path)>;
    static constexpr std::chrono::milliseconds checkInterval{30000};

    // executor: where the watch makes its own strand. The default
    // fingerprinter is ServiceValues::fileFingerprint.
    UpdateWatch(asio::any_io_executor executor, std::optional<std::string> executablePath,
                std::string startFingerprint, std::function<void()> requestExit,
                std::chrono::milliseconds interval = checkInterval, Fingerprinter fingerprint = {});
    ~UpdateWatch();
    UpdateWatch(const UpdateWatch&) = delete;
    UpdateWatch& operator=(const UpdateWatch&) = delete;

    // startUpdateWatch: false (and no timer) when the start fingerprint is
    // unavailable.
    bool start();
    // One tick; runs on the watch's strand when the timer fires, and may be
    // called directly by a test. May call requestExit.
    void checkExecutableFingerprint();

    // Only from the watch's strand, or while it is idle.
    const std::optional<std::string>& pendingFingerprint() const { return pending_; }
    bool hasRequestedExit() const { return exitRequested_; }

private:
    void scheduleTick();

    Log log_{"daemon"};
    asio::strand<asio::any_io_executor> strand_;
    std::optional<std::string> executablePath_;
    std::string startFingerprint_;
    std::function<void()> requestExit_;
    std::chrono::milliseconds interval_;
    Fingerprinter fingerprint_;
    std::unique_ptr<asio::steady_timer> timer_;
    std::optional<std::string> pending_;
    bool exitRequested_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kestrand
