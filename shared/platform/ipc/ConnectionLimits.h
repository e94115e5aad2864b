#pragma once
// Bounds of one connection's memory. A peer that stops reading is closed
// once its queue of unsent frames passes maxQueuedBytes, so it can neither
// hold up other connections nor make the process grow without end (it
// holds at most the limit and one frame). A server holds each account to
// the same limit over all its connections (FrameBudget::queueOut), so that
// more connections that do not read hold no more. A frame larger than the limit
// still goes out when less than the limit waits before it: the limits of
// both directions are the frame limit.

#include <cstddef>

namespace kestrand::ipc {

struct ConnectionLimits {
    std::size_t maxQueuedBytes = std::size_t{64} * 1024 * 1024;
};

}  // namespace kestrand::ipc
