#pragma once
// Which key presses begin a press of their key and which only repeat a held
// one. An X server repeats a held key as release and press pairs with the
// same timestamp; the platform flags a pair as a repeat only when the press
// is already queued when it reads the release, so on a busy moment a pair
// arrives unflagged and looks like a new press. Here a press is a repeat when
// its event says so, when its key was never released since its last press,
// or when it follows its key's release with that release's timestamp.
// Pure logic: the key tracker feeds it every key event of the app.

#include <cstdint>
#include <map>

namespace kestrand::ui {

class KeyHolds {
public:
    enum class Press { fresh, repeat };

    // `key` names the physical key; `time` is the event's timestamp in ms
    // (0 when its source gave none, as synthetic events do: two of those
    // never pair); `flagged` is the event's own repeat flag.
    Press press(int key, std::uint64_t time, bool flagged);
    void release(int key, std::uint64_t time, bool flagged);
    // The verdict press() would give, without noting the press.
    Press peek(int key, std::uint64_t time, bool flagged) const;

    // Forgets every held key: their releases may go to another program
    // while the app has no keyboard (a lost release would cost one press).
    void clear() { keys_.clear(); }

    bool isDown(int key) const;
    // The verdict on the key's latest press; a key never pressed is fresh.
    Press latest(int key) const;

private:
    struct KeyState {
        bool down = false;
        std::uint64_t releasedAt = 0;  // the timestamp of the key's last release, 0 before any
        Press latest = Press::fresh;
    };
    std::map<int, KeyState> keys_;
};

}  // namespace kestrand::ui
