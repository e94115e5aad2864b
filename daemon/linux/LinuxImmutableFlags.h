#pragma once
// FS_IMMUTABLE_FL set with FS_IOC_SETFLAGS and read back with statx. Needs
// CAP_LINUX_IMMUTABLE to change the flag, and a filesystem that has it
// (ext4, xfs, btrfs; not tmpfs).

#include "daemon/linux/ImmutableFlags.h"

namespace kestrand {

class LinuxImmutableFlags final : public ImmutableFlags {
public:
    // Deeper trees are reported as a failure rather than walked: an install
    // prefix is a few levels deep, and the limit bounds open descriptors.
    static constexpr int deepestLevel = 64;

    FlagTreeReport setTree(const std::filesystem::path& root, bool immutable) override;
    FlagTreeReport readTree(const std::filesystem::path& root) override;
};

}  // namespace kestrand
