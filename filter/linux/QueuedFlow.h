#pragma once
// A flow as the packet queue sees it: the address pair of a connection
// that a local program opened, and the lookup of that program.

#include <memory>

#include "filter/Flow.h"
#include "filter/linux/FlowKey.h"
#include "filter/linux/SourceLookup.h"

namespace kestrand {

class QueuedFlow : public Flow {
public:
    explicit QueuedFlow(const FlowKey& key) : key_(key) {}

    FlowProtocol protocol() const override;
    FlowDirection direction() const override { return FlowDirection::outbound; }
    std::optional<std::string> remoteAddress() const override { return key_.remoteAddressText(); }
    std::optional<std::uint16_t> remotePort() const override;
    // The kernel knows no host names; they come from the bytes.
    std::optional<std::string> remoteHostname() const override { return std::nullopt; }
    // What the lookup found so far; never waits.
    std::optional<std::string> sourceIdentifier() const override;

    const FlowKey& key() const { return key_; }
    void setSourceLookup(std::shared_ptr<SourceLookup> lookup) { lookup_ = std::move(lookup); }
    const std::shared_ptr<SourceLookup>& sourceLookup() const { return lookup_; }

private:
    FlowKey key_;
    std::shared_ptr<SourceLookup> lookup_;
};

}  // namespace kestrand
