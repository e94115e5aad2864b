/*
 * Checks how the daemon's command line becomes a DaemonOptions value. parse() takes the arguments
 * without the program name and either returns the options, with defaults for what was not given,
 * or throws std::invalid_argument with a sentence that names the problem.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "daemon/DaemonOptions.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

TEST(DaemonOptions, NothingGivenMeansTheInstalledDefaults) {
    EXPECT_EQ(DaemonOptions::parse({}), DaemonOptions{});
}

TEST(DaemonOptions, ReadsEveryOverrideInBothForms) {
    // A value may be the next argument or follow an equals sign. The two forms are mixed with
    // flags that take no value, so reading one argument too many or too few would upset the next
    // option.
    const auto options = DaemonOptions::parse({"--state-dir", "/tmp/s/", "--socket=/tmp/d.sock", "--filter-socket",
                                               "/tmp/f.sock", "--prefix=/var/tmp/p", "--client-requirement", "uid:0",
                                               "--refresh-interval", "0.5", "--update-interval=2", "--log-stderr",
                                               "--read-timeout", "60", "--help"});
    // The trailing slash matters here: as filesystem paths, /tmp/s/ and /tmp/s are not equal.
    EXPECT_EQ(options.stateDir, std::filesystem::path("/tmp/s/"));
    EXPECT_EQ(options.socketPath, "/tmp/d.sock");
    EXPECT_EQ(options.filterSocketPath, "/tmp/f.sock");
    EXPECT_EQ(options.prefix, std::filesystem::path("/var/tmp/p"));
    EXPECT_EQ(options.clientRequirement, "uid:0");
    EXPECT_EQ(options.refreshInterval, 500ms);
    EXPECT_EQ(options.updateInterval, 2000ms);
    EXPECT_TRUE(options.logToStderr);
    EXPECT_EQ(options.readTimeout, 60000ms);
    EXPECT_TRUE(options.help);
}

TEST(DaemonOptions, RefusesWhatCannotBeMeant) {
    // An empty value after the equals sign counts as missing. The number must fill the whole
    // value, so 5s is refused, and nan lies in no range.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--verbose"}, "There is no option \"--verbose\"."},
        {{"--socket"}, "--socket needs a value."},
        {{"--socket="}, "--socket needs a value."},
        {{"--state-dir", "relative/dir"}, "--state-dir takes an absolute path, not \"relative/dir\"."},
        {{"--refresh-interval", "0"}, "--refresh-interval takes a number of seconds from 0.01 to 86400, not \"0\"."},
        {{"--refresh-interval", "5s"}, "--refresh-interval takes a number of seconds from 0.01 to 86400, not \"5s\"."},
        {{"--update-interval", "nan"}, "--update-interval takes a number of seconds from 0.01 to 86400, not \"nan\"."},
        {{"--log-stderr=yes"}, "--log-stderr takes no value."},
    };
    for (const auto& [arguments, message] : cases) {
        try {
            DaemonOptions::parse(arguments);
            // Reached only if parse() did not throw; without it, a wrongly accepted argument would
            // pass unnoticed.
            ADD_FAILURE() << "accepted " << arguments[0];
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    EXPECT_THROW(DaemonOptions::parse({"--client-requirement", "someone"}), std::invalid_argument);
}

}  // namespace
}  // namespace kestrand
