// kestrand-daemon: the root service that keeps the plan, answers the app,
// pushes the plan to the filter and enforces it on apps and the install.

#include <fmt/format.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "daemon/DaemonOptions.h"
#include "daemon/DaemonProcess.h"
#include "daemon/DateDescription.h"
#include "daemon/LargeBuffers.h"
#include "daemon/ServiceValues.h"
#include "messages/Identifiers.h"
#include "platform/Log.h"

int main(int argc, char** argv) {
    using namespace kestrand;
    Log::setIdentifier(std::string(ids::daemonProgram));
    // A peer that goes away mid-write must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    keepLargeBuffersInHeap();

    DaemonOptions options;
    try {
        options = DaemonOptions::parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    } catch (const std::invalid_argument& e) {
        fmt::print(stderr, "kestrand-daemon: {}\n{}", e.what(), DaemonOptions::usage());
        return 2;
    }
    if (options.help) {
        fmt::print(stdout, "{}", DaemonOptions::usage());
        return 0;
    }
    // An absent socket path makes the log write to standard error.
    if (options.logToStderr) Log::setJournalSocket("/nonexistent/kestrand-no-journal");

    const Log log("daemon");
    // The start time is taken first, then the executable is fingerprinted
    // as it is on disk now, before anything else runs.
    const ServiceValues& values = ServiceValues::start(options.prefix);
    log.notice("Kestrand daemon {} starts at {}. Process {}, effective user {}.", ServiceValues::versionText(),
               dateDescription(values.startedAt()), ::getpid(), ::geteuid());
    try {
        DaemonProcess process(options, values);
        process.start();
        const int status = process.waitForExit();
        process.stop();
        Log::flush();
        return status;
    } catch (const std::exception& e) {
        log.error("The daemon cannot start: {}", e.what());
        Log::flush();
        return 1;
    }
}
