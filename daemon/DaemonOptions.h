#pragma once
// The service's command line. The installed unit passes nothing; tests
// pass overrides of paths, the peer requirement and the timers. Overrides
// come only from the command line, never from a peer.
//
//   --state-dir DIR            state.json lives in DIR
//   --socket PATH              the socket the app connects to
//   --filter-socket PATH       the filter's socket
//   --prefix DIR               the install prefix (app, lock, info files)
//   --client-requirement TEXT  who may connect (app:<prefix>, uid:<n>, exe:<path>, any)
//   --refresh-interval SECONDS how often the plan is looked at again (30)
//   --update-interval SECONDS  how often the executable is fingerprinted (30)
//   --read-timeout SECONDS     how long a read of the filter's copy may take (5)
//   --log-stderr               log lines go to standard error, not the journal
//   --help                     print the usage and exit

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

struct DaemonOptions {
    std::optional<std::filesystem::path> stateDir;
    std::optional<std::string> socketPath;
    std::optional<std::string> filterSocketPath;
    std::optional<std::filesystem::path> prefix;
    std::optional<std::string> clientRequirement;
    std::optional<std::chrono::milliseconds> refreshInterval;
    std::optional<std::chrono::milliseconds> updateInterval;
    std::optional<std::chrono::milliseconds> readTimeout;
    bool logToStderr = false;
    bool help = false;

    friend bool operator==(const DaemonOptions&, const DaemonOptions&) = default;

    // Reads the arguments after the program name, as "--name value" or
    // "--name=value". Throws std::invalid_argument with a sentence that
    // names the problem: an unknown option, a missing or empty value, a
    // relative path, a requirement that does not read, an interval that is
    // no number of seconds between 0.01 and 86400.
    static DaemonOptions parse(const std::vector<std::string>& arguments);

    static std::string_view usage();

private:
    static std::chrono::milliseconds interval(std::string_view name, std::string_view text);
    static std::filesystem::path absolutePath(std::string_view name, std::string_view text);
};

}  // namespace kestrand
