#pragma once
// The finding of one flow's source (its program and the account that owns
// its socket), which runs off the verdict path: a verdict asks what is
// known by then and never waits; a drop report that wants the source can
// wait for it instead.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "filter/linux/FlowSource.h"

namespace kestrand {

class SourceLookup {
public:
    using Continuation = std::function<void(const FlowSource& source)>;

    // A lookup that is done from the start (nothing could be asked).
    static std::shared_ptr<SourceLookup> finished(FlowSource source);

    // The executable path once found; nothing while the lookup runs or
    // when it found none.
    std::optional<std::string> known() const;
    bool isDone() const;

    // The first call settles the result and runs the waiting continuations
    // on this thread; later calls change nothing.
    void finish(FlowSource source);
    // Runs `then` with the result once the lookup is done: at once on this
    // thread when it is, else on the thread that finishes it.
    void whenDone(Continuation then);

private:
    mutable std::mutex mutex_;
    bool done_ = false;
    FlowSource source_;
    std::vector<Continuation> waiting_;
};

}  // namespace kestrand
