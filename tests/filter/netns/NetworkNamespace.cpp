/*
 * Runs the ip tool as a child process to make, set up and remove one named network namespace, each
 * run bounded by one timeout. The constructor adds the namespace before it raises loopback, and
 * the destructor deletes it by the same name. inside() runs nothing; it only prefixes a command
 * for the caller to run.
 */
#include "tests/filter/netns/NetworkNamespace.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "tests/filter/netns/ChildProcess.h"

namespace kestrand::test {

namespace {

constexpr const char* ip = "/usr/sbin/ip";
constexpr auto commandTimeout = std::chrono::seconds(10);

std::string made(const std::vector<std::string>& arguments, const ChildProcess::Result& result) {
    std::string command;
    for (const auto& a : arguments) command += (command.empty() ? "" : " ") + a;
    if (!result.status) return command + " did not finish";
    return command + " ends with status " + std::to_string(*result.status) + ": " + result.output;
}

}  // namespace

NetworkNamespace::NetworkNamespace() {
    static std::atomic<int> counter{0};
    // The pid keeps test processes apart and the counter the objects of one process:
    // kestrand-test-812-0, then kestrand-test-812-1.
    name_ = "kestrand-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::vector<std::string> add = {ip, "netns", "add", name_};
    auto added = ChildProcess::run(add, commandTimeout);
    // An unfinished run has no status, which also differs from 0, so it throws too.
    if (added.status != 0)
        throw std::runtime_error("The test cannot make its network namespace (it needs root and iproute2): " +
                                 made(add, added));
    std::vector<std::string> up = {ip, "-n", name_, "link", "set", "lo", "up"};
    auto raised = ChildProcess::run(up, commandTimeout);
    if (raised.status != 0) {
        // A constructor that throws gets no destructor call, so the namespace is deleted here.
        ChildProcess::run({ip, "netns", "del", name_}, commandTimeout);
        throw std::runtime_error("The test cannot bring up loopback in its namespace: " + made(up, raised));
    }
}

NetworkNamespace::~NetworkNamespace() { ChildProcess::run({ip, "netns", "del", name_}, commandTimeout); }

std::vector<std::string> NetworkNamespace::inside(std::vector<std::string> arguments) const {
    std::vector<std::string> out = {ip, "netns", "exec", name_};
    out.insert(out.end(), arguments.begin(), arguments.end());
    return out;
}

}  // namespace kestrand::test
