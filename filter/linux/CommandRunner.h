#pragma once
// Runs an external program with a fixed argument list (never a shell),
// feeds it text on standard input and collects what it writes. The filter
// runs iptables-restore and iptables-save through it; tests give a fake.
// The program ignores SIGPIPE, so a child that stops reading early fails
// its run instead of ending the filter.

#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

class CommandRunner {
public:
    struct Result {
        // The exit status; -1 when the program could not be started, ran
        // too long or died by a signal (then `error` says which).
        int status = -1;
        std::string output;
        std::string error;
        bool succeeded() const { return status == 0; }
    };

    virtual ~CommandRunner() = default;
    virtual Result run(const std::vector<std::string>& arguments, std::string_view input) = 0;
};

}  // namespace kestrand
