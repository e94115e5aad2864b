#include "daemon/LargeBuffers.h"

#include <malloc.h>

namespace kestrand {

namespace {

// Above the largest frame a plan can fill; a larger block still gets a
// mapping of its own.
constexpr int mappedFrom = 256 << 20;
// A heap with this much free at its top gives it back to the system.
constexpr int trimmedFrom = 512 << 20;

}  // namespace

void keepLargeBuffersInHeap() {
    ::mallopt(M_MMAP_THRESHOLD, mappedFrom);
    ::mallopt(M_TRIM_THRESHOLD, trimmedFrom);
    // One heap for every thread. The top of a thread's own heap goes back
    // to the system only past the trim threshold, which no such heap (at
    // most 64 MiB) ever reaches, and malloc_trim() does not reach it
    // either: after a flood of large frames each serving thread would keep
    // its heap's worth for good. The main heap is trimmed after large
    // frames (FrameBudget), so what a flood took comes back.
    ::mallopt(M_ARENA_MAX, 1);
}

}  // namespace kestrand
