#pragma once
// A network namespace of the test's own ("kestrand-test-<pid>-<n>") with
// its loopback up, removed again by the destructor. Everything the filter
// tests send stays on 127.0.0.1 and ::1 inside it, and the filter's rules
// live only there. Failing to make one throws with the reason, so the test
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
