/*
 * Counts writes and set-asides, and hands each operation to the real Linux implementation unless
 * its switch is on. With the switch on, the call returns an error and leaves the disk untouched.
 */
#include "FakeListFiles.h"

#include <system_error>

namespace kestrand {

namespace {

AtomicFile::Error injected(std::errc code, const std::string& what) {
    return AtomicFile::Error{std::make_error_code(code), "Injected failure: " + what + "."};
}

}  // namespace

AtomicFile::ReadResult FakeListFiles::read(const std::filesystem::path& file) {
    if (failRead) return {{}, injected(std::errc::io_error, "read " + file.string())};
    return real_.read(file);
}

std::optional<AtomicFile::Error> FakeListFiles::write(const std::filesystem::path& file, std::string_view contents) {
    // Counted before the switch is looked at, so a failed attempt counts as well.
    ++writes;
    if (failWrite) return injected(std::errc::no_space_on_device, "write " + file.string());
    return real_.write(file, contents);
}

AtomicFile::SetAsideResult FakeListFiles::setAside(const std::filesystem::path& file, const std::string& newName) {
    ++setAsides;
    if (failSetAside) return {{}, injected(std::errc::read_only_file_system, "move " + file.string() + " aside")};
    return real_.setAside(file, newName);
}

}  // namespace kestrand
