#include "filter/linux/SourceFillingEvents.h"

#include <utility>

namespace kestrand {

namespace {

thread_local std::shared_ptr<SourceLookup> currentLookup;

}  // namespace

SourceFillingEvents::Scope::Scope(std::shared_ptr<SourceLookup> lookup) : previous_(std::move(currentLookup)) {
    currentLookup = std::move(lookup);
}

SourceFillingEvents::Scope::~Scope() { currentLookup = std::move(previous_); }

void SourceFillingEvents::report(DropReport drop) {
    auto lookup = currentLookup;
    bool wantsSource = drop.kind == DropReport::Kind::blockedHost && !drop.sourceID;
    if (!wantsSource || !lookup) {
        inner_.report(std::move(drop));
        return;
    }
    lookup->whenDone([&inner = inner_, drop = std::move(drop)](const std::optional<std::string>& executable) mutable {
        if (executable && !executable->empty()) drop.sourceID = executable;
        inner.report(std::move(drop));
    });
}

}  // namespace kestrand
