/*
 * Checks what the daemon records about itself at start: the time, the path and SHA-256 fingerprint
 * of its executable, and the install prefix. The hashing helpers are tested first against known
 * digests, then objects built from temporary files, and finally the instance shared by the whole
 * process, whose values are settled on first use.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "daemon/ServiceValues.h"
#include "tests/daemon/DaemonTestSupport.h"

using namespace kestrand;

namespace {

namespace fs = std::filesystem;

// FIPS 180-2 test vectors.
constexpr const char* sha256OfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* sha256OfNothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(ServiceValues, FingerprintsBytesAsLowerCaseHex) {
    EXPECT_EQ(ServiceValues::fingerprint("abc"), sha256OfAbc);
    EXPECT_EQ(ServiceValues::fingerprint(""), sha256OfNothing);
}

TEST(ServiceValues, FingerprintsAWholeFile) {
    test::TempFolder temp;
    const auto small = temp.write("abc", "abc");
    EXPECT_EQ(ServiceValues::fileFingerprint(small.string()), sha256OfAbc);
    // Larger than one read, so every chunk counts.
    std::string big(200000, 'x');
    // The one differing byte is the last, so a read loop that drops the final part of the file
    // gives another digest.
    big.back() = 'y';
    const auto large = temp.write("large", big);
    // SHA-256 of 199,999 "x" and one "y", as sha256sum gives it.
    EXPECT_EQ(ServiceValues::fileFingerprint(large.string()),
              "c2b87e457f66050a301d6bf77aca0d208a184ec17230e35a9ced2679cfe56fa6");
    EXPECT_EQ(ServiceValues::fileFingerprint(temp.write("empty", "").string()), sha256OfNothing);
}

// The folder and /dev/null both exist, so being present is not enough. Reading /dev/null yields no
// bytes, and without a check it would get the digest of empty input instead of no result.
TEST(ServiceValues, AFileThatCannotBeReadHasNoFingerprint) {
    test::TempFolder temp;
    EXPECT_FALSE(ServiceValues::fileFingerprint(std::nullopt));
    EXPECT_FALSE(ServiceValues::fileFingerprint(std::string()));
    EXPECT_FALSE(ServiceValues::fileFingerprint((temp.path() / "missing").string()));
    EXPECT_FALSE(ServiceValues::fileFingerprint(temp.path().string()));
    EXPECT_FALSE(ServiceValues::fileFingerprint(std::string("/dev/null")));
}

TEST(ServiceValues, KeepsTheFingerprintOfTheFileAtStart) {
    test::TempFolder temp;
    const auto executable = temp.write("libexec/kestrand-daemon", "abc");
    const ServiceValues values(Date{42}, executable.string());
    // Overwrites the same path after construction, as an update in place would. The fingerprint
    // has to be taken in the constructor; computing it on first request would return the hash of
    // the new contents.
    temp.write("libexec/kestrand-daemon", "a newer build");
    EXPECT_EQ(values.executableFingerprint(), sha256OfAbc);
    EXPECT_EQ(values.startedAt(), Date{42});
    EXPECT_EQ(values.executablePath(), executable.string());
}

// Callers get a fixed marker here instead of an empty optional, both for an unknown path and for
// one that does not exist.
TEST(ServiceValues, AnUnreadableExecutableIsUnavailable) {
    EXPECT_EQ(ServiceValues(Date{1}, std::nullopt).executableFingerprint(), ServiceValues::unavailable);
    EXPECT_EQ(ServiceValues(Date{1}, std::string("/nonexistent/libexec/kestrand-daemon")).executableFingerprint(),
              ServiceValues::unavailable);
}

TEST(ServiceValues, TheInstallPrefixComesFromTheExecutableOrTheOverride) {
    struct Case {
        std::optional<std::string> executable;
        std::optional<fs::path> override;
        fs::path prefix;
    };
    // An executable in a libexec folder gives the folder above it, so /usr/libexec/kestrand-daemon
    // leads to /usr. A build tree or an unknown path falls back to /opt/kestrand, and an override
    // wins even over a usable path.
    const Case cases[] = {
        {"/opt/kestrand-test/libexec/kestrand-daemon", std::nullopt, "/opt/kestrand-test"},
        {"/usr/libexec/kestrand-daemon", std::nullopt, "/usr"},
        {"/home/dev/build/daemon/kestrand-daemon", std::nullopt, "/opt/kestrand"},
        {std::nullopt, std::nullopt, "/opt/kestrand"},
        {"/opt/kestrand-test/libexec/kestrand-daemon", fs::path("/srv/test-prefix"), "/srv/test-prefix"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceValues(Date{1}, c.executable, c.override).installLayout().prefix(), c.prefix)
            << c.executable.value_or("(none)");
    }
}

TEST(ServiceValues, TheRunningServiceDescribesItsOwnExecutable) {
    const auto& values = ServiceValues::current();
    // The order matters: current() has already created the shared instance, so start() returns
    // that same object and its prefix is ignored. Calling start() first would let the path take
    // effect and break the last check.
    EXPECT_EQ(&values, &ServiceValues::start(fs::path("/ignored/after/the/first/use")));
    // /proc/self/exe is a symbolic link to the running program, here the test binary, and
    // canonical resolves it to the real path.
    const auto self = fs::canonical("/proc/self/exe");
    EXPECT_EQ(values.executablePath(), self.string());
    EXPECT_EQ(values.executableFingerprint(), ServiceValues::fileFingerprint(self.string()));
    EXPECT_LE(values.startedAt(), Date::now());
    EXPECT_NE(values.installLayout().prefix(), fs::path("/ignored/after/the/first/use"));
}

}  // namespace
