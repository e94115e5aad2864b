/*
 * Collects the identity of the running process once and computes SHA-256 fingerprints with
 * OpenSSL. The first call of current or start builds a function-local static: it takes the time,
 * resolves the executable's path, and the constructor hashes that file and derives the install
 * layout. Later calls return the same object. Helpers report failure as an empty optional, which
 * the constructor replaces with the "unavailable" text or the standard prefix.
 */
#include "daemon/ServiceValues.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrand {

namespace {

#ifndef KESTRAND_VERSION
// Used only when the build defines no value of its own.
#define KESTRAND_VERSION "0.0"
#endif
#ifndef KESTRAND_BUILD
#define KESTRAND_BUILD "0"
#endif

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

// Gives null both when allocation fails and when initialisation fails, so callers need a single
// test.
Digest newSha256() {
    Digest digest(EVP_MD_CTX_new());
    if (digest && EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) digest.reset();
    return digest;
}

// Finalises the context, so it can be called only once per digest. Each byte becomes two digits,
// high half first: 0xA7 gives "a7", and the 32 bytes of SHA-256 give 64 characters.
std::optional<std::string> hexOfDigest(EVP_MD_CTX* digest) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest, bytes.data(), &length) != 1) return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

// Closes the descriptor on every return path. Copying is barred because a second close could hit a
// number already reused for another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// An override wins even when the executable's path is unknown.
std::optional<std::filesystem::path> prefixOf(const std::optional<std::string>& executablePath,
                                              const std::optional<std::filesystem::path>& prefixOverride) {
    if (prefixOverride) return prefixOverride;
    if (!executablePath) return std::nullopt;
    return InstallLayout::fromExecutable(*executablePath).prefix();
}

}  // namespace

// Members are initialised in the order the class declares them. The fingerprint and the layout
// read executablePath_, not the moved-from parameter, so that field must stay declared before
// both.
ServiceValues::ServiceValues(Date startedAt, std::optional<std::string> executablePath,
                             std::optional<std::filesystem::path> prefixOverride)
    : startedAt_(startedAt),
      executablePath_(std::move(executablePath)),
      executableFingerprint_(fileFingerprint(executablePath_).value_or(std::string(unavailable))),
      installLayout_(prefixOf(executablePath_, prefixOverride).value_or(InstallLayout::standard().prefix())) {}

const ServiceValues& ServiceValues::current() { return start(std::nullopt); }

const ServiceValues& ServiceValues::start(std::optional<std::filesystem::path> prefixOverride) {
    // The start time is taken before the executable is read, so it is the
    // moment of the first use, however long the hashing takes.
    static const ServiceValues values = [&] {
        const Date startedAt = Date::now();
        return ServiceValues(startedAt, runningExecutablePath(), std::move(prefixOverride));
    }();
    return values;
}

std::string_view ServiceValues::versionText() { return KESTRAND_VERSION; }

std::string_view ServiceValues::buildNumberText() { return KESTRAND_BUILD; }

std::optional<std::string> ServiceValues::runningExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) return std::nullopt;
        // readlink cuts a long path without an error and adds no terminator. A completely filled
        // buffer may therefore hold a cut path, and is doubled and tried again.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        // Doubling from 4096 bytes reaches 1 MiB, which is tried once before giving up.
        if (buffer.size() >= 1024 * 1024) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> ServiceValues::fileFingerprint(const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::nullopt;
    // Non-blocking, so a FIFO put in the file's place cannot hold the caller;
    // only a regular file is read.
    const FileDescriptor file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    // Checks the opened descriptor rather than the path, so the file examined is the one read even
    // if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    Digest digest = newSha256();
    if (!digest) return std::nullopt;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
        if (count == 0) break;
        // An interrupted read is repeated. Any other error drops the partial digest, so that a
        // fingerprint never covers just part of a file.
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (EVP_DigestUpdate(digest.get(), chunk.data(), static_cast<std::size_t>(count)) != 1) return std::nullopt;
    }
    return hexOfDigest(digest.get());
}

// Reports failure as the "unavailable" text, where fileFingerprint returns none.
std::string ServiceValues::fingerprint(std::string_view bytes) {
    Digest digest = newSha256();
    if (!digest || EVP_DigestUpdate(digest.get(), bytes.data(), bytes.size()) != 1) return std::string(unavailable);
    return hexOfDigest(digest.get()).value_or(std::string(unavailable));
}

}  // namespace kestrand
