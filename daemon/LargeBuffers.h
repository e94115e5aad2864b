#pragma once
// How the service's process keeps the memory of large texts. A plan of a
// million hosts is written, framed, sent and freed as texts of tens of MB
// on every command and status read; left to the allocator's defaults each
// one is a fresh mapping, returned at once, and every new one costs a page
// fault and a zeroed page per 4 KiB. Kept in the heap, they are reused;
// the heap is one for all threads, so that a trim gives back what a flood
// of large frames took.

namespace kestrand {

// Once, at start, before other threads run.
void keepLargeBuffersInHeap();

}  // namespace kestrand
