#pragma once
// A call's arguments or a reply's results written beforehand as JSON text:
// `before`, then the shared part, then `after`, together the text of one
// JSON array as nlohmann writes it. The shared part is a large text kept
// elsewhere (a whole plan, escaped once per change of the plan); a frame
// sends it straight from there, so it is never copied into the frame.

#include <memory>
#include <string>
#include <string_view>

namespace kestrand::ipc {

struct WrittenValues {
    std::string before;
    // Keeps `shared` alive while a frame that sends it waits in a queue.
    std::shared_ptr<const std::string> owner;
    std::string_view shared;  // within *owner; empty without an owner
    std::string after;

    // The whole text in one piece.
    static WrittenValues whole(std::string text);
    // `before`, then `part` of `*owner`, then `after`.
    static WrittenValues around(std::string before, std::shared_ptr<const std::string> owner, std::string_view part,
                                std::string after);

    std::size_t size() const { return before.size() + shared.size() + after.size(); }
    std::string text() const;

    friend bool operator==(const WrittenValues& a, const WrittenValues& b) { return a.text() == b.text(); }
};

}  // namespace kestrand::ipc
