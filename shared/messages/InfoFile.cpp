/*
 * Reads a small info file and picks single values out of its JSON text. Reading and parsing are
 * separate steps: the reader returns the raw text, and each lookup parses it anew and keeps no
 * state. A file that cannot be read and text that does not parse both come back as nullopt, so a
 * caller can turn to another source.
 */
#include "messages/InfoFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "messages/Identifiers.h"

namespace kestrand {

namespace {

std::optional<nlohmann::json> parseObject(std::string_view text) {
    // With exceptions turned off, broken text yields a discarded value, which the next line must
    // catch.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::string> stringAt(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Owns the descriptor so that every early return in the reader closes it; a copy would close it
// twice.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::optional<std::string> InfoFile::readText(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular-file test on
    // the open descriptor then turns it away.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > largestSize) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Tested again because the file may grow after fstat; the text passes the limit by at most
        // one buffer.
        if (text.size() > largestSize) return std::nullopt;
    }
    return text;
}

FileReader InfoFile::systemReader() {
    return [](const std::filesystem::path& path) { return readText(path); };
}

std::optional<std::string> InfoFile::bundleIdentifier(std::string_view text) {
    const auto object = parseObject(text);
    if (!object) return std::nullopt;
    return stringAt(*object, ids::infoBundleIdentifierKey);
}

std::optional<std::string> InfoFile::machServiceName(std::string_view text) {
    const auto object = parseObject(text);
    if (!object) return std::nullopt;
    const auto extension = object->find(std::string(ids::infoNetworkExtensionKey));
    if (extension == object->end() || !extension->is_object()) return std::nullopt;
    auto name = stringAt(*extension, ids::infoMachServiceNameKey);
    if (!name || !ids::isUsableServiceName(*name)) return std::nullopt;
    return name;
}

}  // namespace kestrand
