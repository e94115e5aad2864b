#pragma once
// One frame on its way out, in up to three pieces written with one gather
// write: `head` (the length header and the payload's text up to the shared
// part, or all of it), the shared part as it stands where it is kept, and
// `tail`. A reply or push that carries a whole plan thus sends the plan's
// kept text without copying it into the frame.

#include <memory>
#include <string>
#include <string_view>

namespace kestrand::ipc {

struct OutFrame {
    std::string head;
    std::shared_ptr<const std::string> owner;
    std::string_view shared;  // within *owner
    std::string tail;

    std::size_t size() const { return head.size() + shared.size() + tail.size(); }
    // The payload's size, header left out.
    std::size_t payloadSize() const;
    // Writes the header in front of the payload: `head` starts with room
    // for it. The payload must be within the frame limit.
    void writeHeader();
    // The frame in one piece, header included (for tests and logs).
    std::string text() const;
};

}  // namespace kestrand::ipc
