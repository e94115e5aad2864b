#pragma once
// Lets a drop report wait for its flow's source. The verdict logic asks a
// flow for its source when it drops it and takes what is known by then; on
// a fast link the data that gets a flow dropped can come before the lookup
// of its program is done. This stands between the verdict logic and the
// listener: while a Scope names the flow being decided on this thread, a
// report without a source waits for that flow's lookup (on the lookup's
// thread) and then goes on with the source filled in. The verdict itself
// never waits. Everything else passes straight through.

#include <memory>

#include "filter/FilterEvents.h"
#include "filter/linux/SourceLookup.h"

namespace kestrand {

class SourceFillingEvents : public FilterEvents {
public:
    // Names the lookup of the flow that this thread decides on now.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<SourceLookup> lookup);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<SourceLookup> previous_;
    };

    // `inner` must outlive every lookup that a report waits for.
    explicit SourceFillingEvents(FilterEvents& inner) : inner_(inner) {}

    void setRunning() override { inner_.setRunning(); }
    void setStopped() override { inner_.setStopped(); }
    void report(DropReport drop) override;

private:
    FilterEvents& inner_;
};

}  // namespace kestrand
