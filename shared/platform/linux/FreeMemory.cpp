/*
 * Returns unused heap pages to the kernel through glibc's malloc_trim.
 */
#include "platform/linux/FreeMemory.h"

#include <malloc.h>

namespace kestrand {

// A pad of 0 leaves no spare room at the heap's top.
void giveBackFreeMemory() { ::malloc_trim(0); }

}  // namespace kestrand
