#pragma once
// Hands the allocator's free memory back to the system. A large frame is
// read, parsed and freed in a few hundred MB; left alone, the heaps of the
// threads that handled it keep that room for good (the service keeps large
// blocks in its heap on purpose, see daemon/LargeBuffers.h), so a process
// that was flooded once would stay that large.

namespace kestrand {

// Any thread; takes some milliseconds on a large heap, so not on a thread
// that others wait for.
void giveBackFreeMemory();

}  // namespace kestrand
