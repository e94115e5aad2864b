#pragma once
// A network namespace of the test's own ("kestrand-test-<pid>-<n>") with
// its loopback up, removed again by the destructor, with any veth pair a
// test made into it. What the filter tests send stays inside the test's
// namespaces, and the filter's rules live only in its own. Failing to make one throws with the reason, so the test
// fails and says why.

#include <string>
#include <vector>

namespace kestrand::test {

class NetworkNamespace {
public:
    NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;
    ~NetworkNamespace();

    const std::string& name() const { return name_; }
    // `arguments` run inside the namespace (through ip netns exec).
    std::vector<std::string> inside(std::vector<std::string> arguments) const;

private:
    std::string name_;
};

}  // namespace kestrand::test
