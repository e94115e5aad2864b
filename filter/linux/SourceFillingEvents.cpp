/*
 * Passes drop reports on to inner_, holding back a blockedHost report that lacks its program or
 * user until the current flow's source lookup can fill it in. Scope sets that flow per thread and
 * restores the previous one, so scopes nest.
 */
#include "filter/linux/SourceFillingEvents.h"

#include <utility>

namespace kestrand {

namespace {

thread_local const QueuedFlow* currentFlow = nullptr;

}  // namespace

SourceFillingEvents::Scope::Scope(const QueuedFlow* flow) : previous_(currentFlow) { currentFlow = flow; }

SourceFillingEvents::Scope::~Scope() { currentFlow = previous_; }

void SourceFillingEvents::report(DropReport drop) {
    auto lookup = currentFlow ? currentFlow->sourceLookup() : nullptr;
    bool wantsSource = drop.kind == DropReport::Kind::blockedHost && (!drop.sourceID || !drop.user);
    if (!wantsSource || !lookup) {
        inner_.report(std::move(drop));
        return;
    }
    // The report may go out after this call returns, so the object behind inner_ must outlive the
    // lookup.
    lookup->whenDone([&inner = inner_, drop = std::move(drop)](const FlowSource& source) mutable {
        if (!drop.sourceID && source.executable && !source.executable->empty()) drop.sourceID = source.executable;
        if (!drop.user) drop.user = source.user;
        inner.report(std::move(drop));
    });
}

}  // namespace kestrand
