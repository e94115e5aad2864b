#pragma once
// Whole-file storage of state that survives crashes and odd directory
// contents: a write lands completely or not at all, a read never follows a
// symbolic link nor swallows an endless file, and a damaged file is moved
// aside without ever replacing another file. Failures are values, never
// exceptions; every message is a whole sentence that names the path.
//
//   if (auto error = AtomicFile::write(path, json.dump(), 0600)) log.error("{}", error->message);

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrand {

class AtomicFile {
public:
    struct Error {
        std::error_code code;
        std::string message;
        // The file (or a directory on its path) does not exist.
        bool isNotFound() const { return code == std::errc::no_such_file_or_directory; }
    };

    struct ReadResult {
        std::string contents;        // empty when error is set
        std::optional<Error> error;  // none: contents holds the whole file
    };

    struct SetAsideResult {
        std::filesystem::path path;  // where the file now is; empty when error is set
        std::optional<Error> error;
    };

    static constexpr std::size_t maxReadSize = 64u * 1024u * 1024u;

    // Replaces the file at path by contents: a new file with exactly the
    // given mode (the umask does not widen or narrow it) is written beside
    // the target, synced, renamed over it, and the directory is synced. A
    // symbolic link at path is replaced, never written through. On failure
    // the target keeps its old contents and no temporary file remains; only
    // a failed sync of the directory comes after the rename, and it is still
    // reported because the new contents might not survive a crash.
    static std::optional<Error> write(const std::filesystem::path& path, std::string_view contents,
                                      mode_t mode = 0600);

    // The whole contents of a regular file. Refuses a symbolic link, anything
    // that is not a regular file, and files larger than maxSize bytes.
    static ReadResult read(const std::filesystem::path& path, std::size_t maxSize = maxReadSize);

    // Renames the file at path to newName in the same directory. When that
    // name is taken, "-2", "-3", ... are appended until a free name is found;
    // an existing file is never replaced. newName must be a plain file name.
    static SetAsideResult setAside(const std::filesystem::path& path, const std::string& newName);

    // Removes the temporary files that write() leaves beside path when the
    // process dies between creating and renaming one (".<name>.tmp-<hex>"),
    // for a program's start, before anything else writes there. Removes
    // nothing else; gives how many it removed.
    static std::size_t removeOrphans(const std::filesystem::path& path);

    // Makes sure path is a directory that only its owner can use: creates it
    // with mode when absent; refuses a symbolic link, a non-directory, and a
    // directory owned by another user than the caller (root for the
    // services); sets the mode when the caller's own directory has another.
    static std::optional<Error> ensurePrivateDirectory(const std::filesystem::path& path, mode_t mode = 0700);
};

}  // namespace kestrand
