#pragma once
// The owner of a flow's socket as the kernel knows it: socket diagnostics
// give the socket's inode and owning account, a scan of /proc the process
// that holds it.
// One worker thread uses it; it is not safe from several at once.

#include <filesystem>

#include "filter/linux/ProcSocketScan.h"
#include "filter/linux/SocketDiagnostics.h"
#include "filter/linux/SocketOwners.h"

namespace kestrand {

class KernelSocketOwners : public SocketOwners {
public:
    explicit KernelSocketOwners(std::filesystem::path procRoot = "/proc") : scan_(std::move(procRoot)) {}

    FlowSource sourceOf(const FlowKey& key) override;

private:
    SocketDiagnostics diagnostics_;
    ProcSocketScan scan_;
};

}  // namespace kestrand
