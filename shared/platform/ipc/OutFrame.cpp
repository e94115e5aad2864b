/*
 * Measures a frame held in pieces, fills in its length header and can join the pieces into one
 * string.
 */
#include "platform/ipc/OutFrame.h"

#include "platform/Precondition.h"
#include "platform/ipc/FrameCodec.h"

namespace kestrand::ipc {

std::size_t OutFrame::payloadSize() const { return size() - FrameCodec::headerBytes; }

void OutFrame::writeHeader() {
    // The room check comes first because payloadSize() would wrap round for a frame shorter than
    // its header.
    precondition(head.size() >= FrameCodec::headerBytes && payloadSize() <= FrameCodec::maxPayloadBytes,
                 "OutFrame::writeHeader has room for the header and a payload within the limit");
    const auto n = static_cast<std::uint32_t>(payloadSize());
    // Most significant byte first: a payload of 258 bytes gives 0, 0, 1, 2.
    head[0] = static_cast<char>((n >> 24) & 0xff);
    head[1] = static_cast<char>((n >> 16) & 0xff);
    head[2] = static_cast<char>((n >> 8) & 0xff);
    head[3] = static_cast<char>(n & 0xff);
}

std::string OutFrame::text() const {
    std::string text;
    text.reserve(size());
    text += head;
    text += shared;
    text += tail;
    return text;
}

}  // namespace kestrand::ipc
