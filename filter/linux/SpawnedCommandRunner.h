#pragma once
// CommandRunner over posix_spawn: the program's standard input, output and
// error are pipes, its environment is a fixed minimal one, and it is killed
// when it runs longer than the time-out.

#include <chrono>

#include "filter/linux/CommandRunner.h"

namespace kestrand {

class SpawnedCommandRunner : public CommandRunner {
public:
    explicit SpawnedCommandRunner(std::chrono::milliseconds timeout = std::chrono::seconds(30)) : timeout_(timeout) {}

    Result run(const std::vector<std::string>& arguments, std::string_view input) override;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace kestrand
