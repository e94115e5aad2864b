#pragma once
// Records the commands it is asked to run and answers from a script of
// results by program name.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "filter/linux/CommandRunner.h"

namespace kestrand::test {

class FakeCommandRunner : public CommandRunner {
public:
    struct Call {
        std::vector<std::string> arguments;
        std::string input;
    };

    // The answer for a program; unlisted programs succeed with no output.
    std::map<std::string, Result> answers;
    std::vector<Call> calls;

    Result run(const std::vector<std::string>& arguments, std::string_view input) override {
        calls.push_back(Call{arguments, std::string(input)});
        auto found = answers.find(arguments.at(0));
        if (found != answers.end()) return found->second;
        Result ok;
        ok.status = 0;
        return ok;
    }
};

}  // namespace kestrand::test
