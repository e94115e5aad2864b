#pragma once
// A flow as the packet queue sees it: the address pair of a connection
// that a local program opened. Its program is looked up only when the
// verdict logic asks for it, which it does only for a flow it drops: the
// lookup reads /proc and is far too dear to run for every flow. The ask
// starts the lookup on the finder's worker and returns at once with what
// is known (usually nothing yet); the drop and its report then wait for
// the lookup (FlowTable, SourceFillingEvents).
//
// A flow is used from one thread at a time.

#include <memory>

#include "filter/Flow.h"
#include "filter/linux/FlowKey.h"
#include "filter/linux/SourceFinder.h"
#include "filter/linux/SourceLookup.h"

namespace kestrand {

class QueuedFlow : public Flow {
public:
    // Without a finder the source is never known.
    QueuedFlow(const FlowKey& key, SourceFinder* finder) : key_(key), finder_(finder) {}

    FlowProtocol protocol() const override;
    FlowDirection direction() const override { return FlowDirection::outbound; }
    std::optional<std::string> remoteAddress() const override { return key_.remoteAddressText(); }
    std::optional<std::uint16_t> remotePort() const override;
    // The kernel knows no host names; they come from the bytes.
    std::optional<std::string> remoteHostname() const override { return std::nullopt; }
    // Starts the lookup on the first ask; never waits.
    std::optional<std::string> sourceIdentifier() const override;

    const FlowKey& key() const { return key_; }
    // Null until the source was asked for.
    const std::shared_ptr<SourceLookup>& sourceLookup() const { return lookup_; }

private:
    FlowKey key_;
    SourceFinder* finder_;
    mutable std::shared_ptr<SourceLookup> lookup_;
};

}  // namespace kestrand
