#pragma once
// Who holds the socket of a flow: its owning account and the program.
// Blocking and slow (it reads the kernel's socket tables and /proc), so
// only a worker thread asks.

#include "filter/linux/FlowKey.h"
#include "filter/linux/FlowSource.h"

namespace kestrand {

class SocketOwners {
public:
    virtual ~SocketOwners() = default;
    // The owner of the flow's local socket and the executable path of a
    // process that holds it; each absent when it cannot be found.
    virtual FlowSource sourceOf(const FlowKey& key) = 0;
};

}  // namespace kestrand
