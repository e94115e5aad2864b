#pragma once
// A console user set by the test.

#include "daemon/linux/ConsoleUser.h"

namespace kestrand::test {

class FakeConsoleUser final : public ConsoleUser {
public:
    explicit FakeConsoleUser(std::optional<ConsoleAccount> account = std::nullopt) : account(std::move(account)) {}
    std::optional<ConsoleAccount> current() const override { return account; }

    std::optional<ConsoleAccount> account;
};

}  // namespace kestrand::test
