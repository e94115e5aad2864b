#pragma once
// Who is at the other end of a connection, as read once when it was
// accepted. Later checks use this record, never a fresh look at the pid,
// which may by then belong to another process.

#include <sys/types.h>

#include <optional>
#include <string>

namespace kestrand::ipc {

struct PeerExecutable {
    std::string path;   // target of /proc/<pid>/exe
    uid_t owner = 0;    // owner of the running image's file
    mode_t mode = 0;    // permission bits of that file (07777)

    friend bool operator==(const PeerExecutable&, const PeerExecutable&) = default;
};

struct PeerInfo {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    // Absent when the process could not be inspected (gone, in another pid
    // namespace, /proc unreadable); no executable requirement admits it.
    std::optional<PeerExecutable> executable;

    bool isRoot() const { return uid == 0; }

    friend bool operator==(const PeerInfo&, const PeerInfo&) = default;
};

}  // namespace kestrand::ipc
