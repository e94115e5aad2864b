#pragma once
// Bounds of one connection's memory. A peer that stops reading is closed
// once its queue of unsent frames passes maxQueuedBytes, so it can neither
// hold up other connections nor make the process grow without end.

#include <cstddef>

namespace kestrand::ipc {

struct ConnectionLimits {
    // Room for the largest frame (FrameCodec::maxPayloadBytes) and then some.
    std::size_t maxQueuedBytes = std::size_t{64} * 1024 * 1024;
};

}  // namespace kestrand::ipc
