#include "app/ui/kit/KeyHolds.h"

namespace kestrand::ui {

KeyHolds::Press KeyHolds::press(int key, std::uint64_t time, bool flagged) {
    KeyState& state = keys_[key];
    const bool pairedWithRelease = time != 0 && state.releasedAt == time;
    state.latest = (flagged || state.down || pairedWithRelease) ? Press::repeat : Press::fresh;
    state.down = true;
    return state.latest;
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
