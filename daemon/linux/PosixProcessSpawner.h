#pragma once
// Runs a program with posix_spawn: no shell, an environment of only a
// fixed PATH, standard input from /dev/null, and no descriptor of the
// service beyond standard output and error.

#include "daemon/linux/ProcessSpawner.h"

namespace kestrand {

class PosixProcessSpawner final : public ProcessSpawner {
public:
    SpawnResult run(const std::vector<std::string>& arguments) override;
};

}  // namespace kestrand
