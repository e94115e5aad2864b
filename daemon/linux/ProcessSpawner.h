#pragma once
// Runs a program with a fixed argument vector, no shell, and waits for it.

#include <string>
#include <vector>

namespace kestrand {

struct SpawnResult {
    bool started = false;
    std::string error;   // why it did not start (when started is false)
    int exitStatus = 0;  // the exit status; 128 + n after signal n
};

class ProcessSpawner {
public:
    virtual ~ProcessSpawner() = default;

    // arguments[0] is the absolute path of the program and also its first
    // argument. Blocks until the program exits.
    virtual SpawnResult run(const std::vector<std::string>& arguments) = 0;
};

}  // namespace kestrand
