#include "daemon/StateFile.h"

#include <fmt/format.h>

#include "messages/Identifiers.h"

namespace kestrand {

namespace fs = std::filesystem;

fs::path stateFileURL() { return fs::path(ids::stateFile); }

StateFile::StateFile() : StateFile(stateFileURL()) {}

StateFile::StateFile(fs::path file) : file_(std::move(file)) {}

void StateFile::saveState(const StoredState& state) const { saveText(encodeState(state)); }

void StateFile::saveText(std::string_view text) const {
    const fs::path directory = folder();
    std::error_code error;
    if (directory.has_parent_path()) fs::create_directories(directory.parent_path(), error);
    if (error) {
        throw Error(error, fmt::format("Kestrand cannot create the folders above {}: {}", directory.string(),
                                       error.message()));
    }
    if (auto failure = AtomicFile::ensurePrivateDirectory(directory, 0700)) {
        throw Error(failure->code, failure->message);
    }
    if (auto failure = AtomicFile::write(file_, text, 0600)) {
        throw Error(failure->code, failure->message);
    }
}

AtomicFile::ReadResult StateFile::readBytes() const { return AtomicFile::read(file_); }

bool StateFile::stateSetAsideEarlier() const {
    std::error_code error;
    for (fs::directory_iterator entry(folder(), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.starts_with(stateBrokenPrefix) || name.starts_with(stateNewerPrefix)) return true;
    }
    return false;
}

AtomicFile::SetAsideResult StateFile::setAside(const std::string& name) const {
    return AtomicFile::setAside(file_, name);
}

}  // namespace kestrand
