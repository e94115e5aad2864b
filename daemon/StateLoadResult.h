#pragma once
// What reading the state file gave: the stored state, a damage, or no file.

#include <optional>

#include "daemon/StateDamage.h"
#include "daemon/StoredState.h"

namespace kestrand {

struct StateLoadResult {
    enum class Kind { loaded, damaged, noFile };

    Kind kind = Kind::noFile;
    std::optional<StoredState> state;    // loaded
    std::optional<StateDamage> damage;   // damaged

    static StateLoadResult loaded(StoredState state) { return {Kind::loaded, std::move(state), std::nullopt}; }
    static StateLoadResult damaged(StateDamage damage) { return {Kind::damaged, std::nullopt, std::move(damage)}; }
    static StateLoadResult noFile() { return {Kind::noFile, std::nullopt, std::nullopt}; }

    friend bool operator==(const StateLoadResult&, const StateLoadResult&) = default;
};

}  // namespace kestrand
