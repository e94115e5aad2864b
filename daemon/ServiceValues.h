#pragma once
// Who the running service is: its version and build, when it started, the
// executable it runs from and that file's SHA-256 fingerprint as it was at
// start. Fixed once per process; the ping, the status and the update watch
// read them.
//
//   const auto& values = ServiceValues::current();
//   log.notice("... {}", values.executableFingerprint());

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "messages/InstallLayout.h"
#include "platform/Date.h"

namespace kestrand {

class ServiceValues {
public:
    // The fingerprint's text when the executable cannot be read.
    static constexpr std::string_view unavailable = "unavailable";

    // Takes the start time now and fingerprints the file at executablePath
    // now. The install prefix comes from prefixOverride when given, else
    // from the executable's place (<prefix>/libexec/kestrand-daemon).
    ServiceValues(Date startedAt, std::optional<std::string> executablePath,
                  std::optional<std::filesystem::path> prefixOverride = {});

    // The running service's values, made on the first call of either
    // function; only that first call's override counts. Safe from any
    // thread.
    static const ServiceValues& current();
    static const ServiceValues& start(std::optional<std::filesystem::path> prefixOverride);

    static std::string_view versionText();
    static std::string_view buildNumberText();

    Date startedAt() const { return startedAt_; }
    const std::optional<std::string>& executablePath() const { return executablePath_; }
    const std::string& executableFingerprint() const { return executableFingerprint_; }
    const InstallLayout& installLayout() const { return installLayout_; }

    // The path the kernel gives for this process's executable; none when
    // /proc/self/exe cannot be read.
    static std::optional<std::string> runningExecutablePath();
    // Lower-case hexadecimal SHA-256 of the file's bytes, 64 characters;
    // none when the path is absent or the file cannot be read whole.
    static std::optional<std::string> fileFingerprint(const std::optional<std::string>& path);
    // Lower-case hexadecimal SHA-256 of the bytes.
    static std::string fingerprint(std::string_view bytes);

private:
    Date startedAt_;
    std::optional<std::string> executablePath_;
    std::string executableFingerprint_;
    InstallLayout installLayout_;
};

}  // namespace kestrand
