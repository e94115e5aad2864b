#pragma once
// Lets a drop report wait for its flow's source. The verdict logic asks a
// flow for its source when it drops it and takes what is known by then,
// which is nothing: the ask only starts the lookup of the program and its
// account. This stands between the verdict logic and the listener: while a
// Scope names the flow being decided on this thread, a report of a blocked
// host that lacks the program or the account waits for that flow's lookup
// (on the lookup's thread) and then goes on with both filled in. The
// account decides which subscribers hear of the drop. The verdict itself
// never waits. Everything else passes straight through.

#include <memory>

#include "filter/FilterEvents.h"
#include "filter/linux/QueuedFlow.h"

namespace kestrand {

class SourceFillingEvents : public FilterEvents {
public:
    // Names the flow that this thread decides on now (null: none).
    class Scope {
    public:
        explicit Scope(const QueuedFlow* flow);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const QueuedFlow* previous_;
    };

    // `inner` must outlive every lookup that a report waits for; a flow
    // must outlive its scope.
    explicit SourceFillingEvents(FilterEvents& inner) : inner_(inner) {}

    void setRunning() override { inner_.setRunning(); }
    void setStopped() override { inner_.setStopped(); }
    void report(DropReport drop) override;

private:
    FilterEvents& inner_;
};

}  // namespace kestrand
