/*
 * Answers the flow interface from public fields that a test sets before asking for a verdict; by
 * default it is an outbound TCP flow to port 443 with neither hostname nor source.
 */
#pragma once
// A flow with plain fields, for the verdict tests.

#include <cstdint>
#include <optional>
#include <string>

#include "filter/Flow.h"

namespace kestrand::test {

class FakeFlow : public Flow {
public:
    FlowProtocol proto = FlowProtocol::tcp;
    FlowDirection dir = FlowDirection::outbound;
    std::optional<std::string> address = "192.0.2.7";
    std::optional<std::uint16_t> port = 443;
    std::optional<std::string> hostname;
    std::optional<std::string> source;
    mutable int sourceLookups = 0;  // one flow per thread in the tests

    FakeFlow() = default;
    // Leaves direction, address and source at their defaults; a test assigns those afterwards.
    FakeFlow(FlowProtocol p, std::optional<std::uint16_t> remotePort, std::optional<std::string> host = {})
        : proto(p), port(remotePort), hostname(std::move(host)) {}

    FlowProtocol protocol() const override { return proto; }
    FlowDirection direction() const override { return dir; }
    std::optional<std::string> remoteAddress() const override { return address; }
    std::optional<std::uint16_t> remotePort() const override { return port; }
    std::optional<std::string> remoteHostname() const override { return hostname; }
    std::optional<std::string> sourceIdentifier() const override {
        // Counted even when there is no source, so a test can tell whether and how often it was
        // looked up.
        ++sourceLookups;
        return source;
    }
};

}  // namespace kestrand::test
