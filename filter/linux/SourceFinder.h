#pragma once
// Starts the lookup of a flow's source program. The program runs it on a
// worker thread (BackgroundSourceFinder); tests answer from a table.

#include <memory>

#include "filter/linux/FlowKey.h"
#include "filter/linux/SourceLookup.h"

namespace kestrand {

class SourceFinder {
public:
    virtual ~SourceFinder() = default;
    // Returns at once; the lookup finishes later, or at once when it
    // cannot be made. Never null.
    virtual std::shared_ptr<SourceLookup> find(const FlowKey& key) = 0;
};

}  // namespace kestrand
