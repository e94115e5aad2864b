// kestrand-filter: the network filter. Runs as root under systemd; see
// FilterOptions for its command line and FilterProgram for its life.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "filter/linux/FilterOptions.h"
#include "filter/linux/FilterProgram.h"
#include "messages/Identifiers.h"
#include "platform/Log.h"

int main(int argc, char** argv) {
    using namespace kestrand;
    // A child (iptables-restore) that stops reading must fail its run, not
    // end the filter.
    ::signal(SIGPIPE, SIG_IGN);
    Log::setIdentifier(std::string(ids::filterProgram));
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = FilterOptions::parse(arguments);
    // Asked for the usage: print it and nothing else, start nothing.
    if (auto* options = std::get_if<FilterOptions>(&parsed); options && options->help) {
        std::fputs(FilterOptions::usage().c_str(), stdout);
        return 0;
    }
    if (auto* options = std::get_if<FilterOptions>(&parsed); options && options->logToStderr) {
        // No journal socket can exist below /dev/null: records go to stderr.
        Log::setJournalSocket("/dev/null/journal");
    }
    Log log("filter");
    log.notice("The Kestrand filter starts. Process {}.", ::getpid());

    if (auto* error = std::get_if<std::string>(&parsed)) {
        log.error("The filter cannot start: {}", *error);
        std::fprintf(stderr, "%s\n%s", error->c_str(), FilterOptions::usage().c_str());
        Log::flush();
        return 2;
    }
    auto& options = std::get<FilterOptions>(parsed);

    // Blocked before any thread starts, so that every thread inherits the
    // mask and only the main thread takes them, with sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    return FilterProgram(std::move(options)).run(stopSignals);
}
