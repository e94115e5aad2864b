#pragma once
// Runs `body` in a child process that first moves into a network namespace
// of its own (the namespace goes with the process), and returns what the
// body returned: empty when all went well, otherwise what went wrong. A
// child that dies says so. For tests that talk to the kernel's netfilter
// directly, without the filter program.

#include <functional>
#include <string>

namespace kestrand::test {

std::string inOwnNamespace(const std::function<std::string()>& body);

}  // namespace kestrand::test
