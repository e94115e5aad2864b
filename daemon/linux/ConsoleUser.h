#pragma once
// The user of the session that has the machine's seat (the screen and
// keyboard) at the moment.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrand {

struct ConsoleAccount {
    std::uint32_t uid = 0;
    std::string name;

    friend bool operator==(const ConsoleAccount&, const ConsoleAccount&) = default;
};

class ConsoleUser {
public:
    virtual ~ConsoleUser() = default;

    // None while no user session is active on the seat (nobody logged in,
    // or the login screen has it).
    virtual std::optional<ConsoleAccount> current() const = 0;
};

}  // namespace kestrand
