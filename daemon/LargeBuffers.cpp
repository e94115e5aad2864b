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
}

}  // namespace kestrand
