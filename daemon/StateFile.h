#pragma once
// The service's state file on disk (/var/lib/kestrand/state.json): written
// whole and atomically, created 0600 inside a root-only 0700 folder and
// never readable by anyone else even for a moment; read without following
// links; moved aside, never overwritten, when it cannot be used.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "daemon/StoredState.h"
#include "platform/AtomicFile.h"

namespace kestrand {

// The installed state file, /var/lib/kestrand/state.json; its folder is
// the state folder.
std::filesystem::path stateFileURL();

class StateFile {
public:
    // A failed save: the step's error and a sentence that names the path.
    class Error : public std::runtime_error {
    public:
        Error(std::error_code code, const std::string& message) : std::runtime_error(message), code_(code) {}
        std::error_code code() const { return code_; }

    private:
        std::error_code code_;
    };

    // Writes a whole file in place of the old one (AtomicFile::write); a
    // test passes one that fails as a full or read-only disk does.
    using Writer = std::function<std::optional<AtomicFile::Error>(const std::filesystem::path& path,
                                                                  std::string_view contents, mode_t mode)>;

    // The installed location; tests and the command line pass another.
    StateFile();
    explicit StateFile(std::filesystem::path file, Writer writer = defaultWriter());

    static Writer defaultWriter();

    // The small file beside it with the state's details (encodeDetails()).
    static constexpr const char* detailsName = "details.json";

    const std::filesystem::path& file() const { return file_; }
    std::filesystem::path folder() const { return file_.parent_path(); }
    std::filesystem::path detailsFile() const { return folder() / detailsName; }
    // Whether anything is at the state file's path (a link counts).
    bool exists() const;

    // Creates the folder's missing parents, makes the folder private (0700,
    // owned by the caller, not a link), then replaces the file atomically
    // with a 0600 one. Throws Error; a failure leaves the old file whole.
    void saveState(const StoredState& state) const;
    // The same with the state's text already written (encodeState()).
    void saveText(std::string_view text) const;
    // The details file, written the same way.
    void saveDetails(std::string_view text) const;
    AtomicFile::ReadResult readDetails() const;

    // The file's bytes, or the error; error->isNotFound() when there is no
    // file.
    AtomicFile::ReadResult readBytes() const;

    // Whether the folder holds a file moved aside earlier. A folder that
    // cannot be listed counts as empty.
    bool stateSetAsideEarlier() const;

    // The set-aside file written last (by its modification time, which a
    // move keeps), or none.
    std::optional<std::filesystem::path> newestSetAside() const;

    // Moves the state file to `name` in the same folder; a taken name gets
    // "-2", "-3", ... appended, so no file is ever replaced.
    AtomicFile::SetAsideResult setAside(const std::string& name) const;

    // Whether a failed save's error means that the disk has no room left.
    static bool isOutOfSpace(std::error_code code);

private:
    void write(const std::filesystem::path& file, std::string_view text) const;

    std::filesystem::path file_;
    Writer writer_;
};

}  // namespace kestrand
