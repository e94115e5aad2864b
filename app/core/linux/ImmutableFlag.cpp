/*
 * Asks statx for a path's attributes to tell whether the immutable one is set.
 */
#include "app/core/linux/ImmutableFlag.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrand {

bool hasImmutableFlag(const std::filesystem::path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &info) != 0) {
        return false;
    }
    // The mask says whether the filesystem reports this attribute at all; without it the value bit
    // means nothing.
    return (info.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 && (info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
}

}  // namespace kestrand
