#pragma once
// Answers source lookups from a fixed answer, at once or when the test
// finishes them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filter/linux/SourceFinder.h"

namespace kestrand::test {

class FakeSourceFinder : public SourceFinder {
public:
    FlowSource answer{"/usr/bin/curl", 1000};
    bool finishesAtOnce = true;
    std::vector<FlowKey> asked;
    std::vector<std::shared_ptr<SourceLookup>> lookups;

    std::shared_ptr<SourceLookup> find(const FlowKey& key) override {
        asked.push_back(key);
        auto lookup = std::make_shared<SourceLookup>();
        if (finishesAtOnce) lookup->finish(answer);
        lookups.push_back(lookup);
        return lookup;
    }

    void finishAll() {
        for (auto& lookup : lookups) lookup->finish(answer);
    }
};

}  // namespace kestrand::test
