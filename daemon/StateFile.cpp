/*
 * Keeps the service's state and details files on disk. Both saves go through one private write,
 * which prepares the folders, calls the configured writer and turns a failure into a thrown Error,
 * while reads return their result to the caller. State files moved aside stay recognisable by name
 * prefix, and two folder scans look for them.
 */
#include "daemon/StateFile.h"

#include <fmt/format.h>

#include <cerrno>

#include "messages/Identifiers.h"

namespace kestrand {

namespace fs = std::filesystem;

fs::path stateFileURL() { return fs::path(ids::stateFile); }

StateFile::StateFile() : StateFile(stateFileURL()) {}

StateFile::StateFile(fs::path file, Writer writer) : file_(std::move(file)), writer_(std::move(writer)) {}

StateFile::Writer StateFile::defaultWriter() {
    return [](const fs::path& path, std::string_view contents, mode_t mode) {
        return AtomicFile::write(path, contents, mode);
    };
}

// An exhausted quota counts as a full disk. std::errc has no name for it, so the raw errno value
// is compared.
bool StateFile::isOutOfSpace(std::error_code code) {
    return code == std::errc::no_space_on_device || code == std::error_code(EDQUOT, std::generic_category());
}

void StateFile::saveState(const StoredState& state) const { saveText(encodeState(state)); }

void StateFile::saveText(std::string_view text) const { write(file_, text); }

void StateFile::saveDetails(std::string_view text) const { write(detailsFile(), text); }

AtomicFile::ReadResult StateFile::readDetails() const { return AtomicFile::read(detailsFile()); }

bool StateFile::exists() const {
    std::error_code error;
    // Does not follow links, so a symbolic link whose target is missing still counts as an
    // existing file.
    return fs::exists(fs::symlink_status(file_, error));
}

void StateFile::write(const fs::path& file, std::string_view text) const {
    const fs::path directory = folder();
    std::error_code error;
    // Folders above get default permissions; only the state folder itself is made private, in the
    // next step. Both must precede the write, which needs the folder in place.
    if (directory.has_parent_path()) fs::create_directories(directory.parent_path(), error);
    if (error) {
        throw Error(error, fmt::format("Kestrand cannot create the folders above {}: {}", directory.string(),
                                       error.message()));
    }
    if (auto failure = AtomicFile::ensurePrivateDirectory(directory, 0700)) {
        throw Error(failure->code, failure->message);
    }
    if (auto failure = writer_(file, text, 0600)) {
        throw Error(failure->code, failure->message);
    }
}

AtomicFile::ReadResult StateFile::readBytes() const { return AtomicFile::read(file_); }

bool StateFile::stateSetAsideEarlier() const {
    std::error_code error;
    // A folder that is missing or cannot be listed sets the error and ends the loop, which reads
    // as nothing set aside.
    for (fs::directory_iterator entry(folder(), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with(stateBrokenPrefix) || name.starts_with(stateNewerPrefix)) return true;
    }
    return false;
}

std::optional<fs::path> StateFile::newestSetAside() const {
    std::optional<fs::path> newest;
    fs::file_time_type newestTime{};
    std::error_code error;
    for (fs::directory_iterator entry(folder(), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.starts_with(stateBrokenPrefix) && !name.starts_with(stateNewerPrefix)) continue;
        std::error_code timeError;
        const auto time = fs::last_write_time(entry->path(), timeError);
        // A file whose time cannot be read, perhaps because it has just vanished, is passed over
        // and the search goes on.
        if (timeError) continue;
        // The first candidate is taken whatever its time, since the clock's zero point may lie
        // later than real file times. On equal times the one found first stays.
        if (!newest || time > newestTime) {
            newest = entry->path();
            newestTime = time;
        }
    }
    return newest;
}

AtomicFile::SetAsideResult StateFile::setAside(const std::string& name) const {
    return AtomicFile::setAside(file_, name);
}

}  // namespace kestrand
