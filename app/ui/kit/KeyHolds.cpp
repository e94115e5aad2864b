#include "app/ui/kit/KeyHolds.h"

namespace kestrand::ui {

KeyHolds::Press KeyHolds::press(int key, std::uint64_t time, bool flagged) {
    const Press verdict = peek(key, time, flagged);
    KeyState& state = keys_[key];
    state.latest = verdict;
    state.down = true;
    return verdict;
}

KeyHolds::Press KeyHolds::peek(int key, std::uint64_t time, bool flagged) const {
    if (flagged) return Press::repeat;
    const auto found = keys_.find(key);
    if (found == keys_.end()) return Press::fresh;
    const bool pairedWithRelease = time != 0 && found->second.releasedAt == time;
    return (found->second.down || pairedWithRelease) ? Press::repeat : Press::fresh;
}

// A flagged release is half of a repeat pair: the key stays held. An
// unflagged one may be too; the press that follows it tells.
void KeyHolds::release(int key, std::uint64_t time, bool flagged) {
    if (flagged) return;
    KeyState& state = keys_[key];
    state.down = false;
    state.releasedAt = time;
}

bool KeyHolds::isDown(int key) const {
    const auto found = keys_.find(key);
    return found != keys_.end() && found->second.down;
}

KeyHolds::Press KeyHolds::latest(int key) const {
    const auto found = keys_.find(key);
    return found == keys_.end() ? Press::fresh : found->second.latest;
}

}  // namespace kestrand::ui
