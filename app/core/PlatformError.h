#pragma once
// An error of a platform call (IPC, D-Bus) as the app keeps it: a domain,
// a code, the message the screens show, and the full description for logs
// and diagnostics.

#include <string>

namespace kestrand {

struct PlatformError {
    // The transport between the app and the service (codes of ipc::CallError).
    static constexpr const char* ipcDomain = "studio.velno.Kestrand.ipc";
    // The app's own errors: a reply or request it cannot read or write.
    static constexpr const char* appDomain = "studio.velno.Kestrand.app";

    std::string domain;
    int code = 0;
    std::string message;  // shown to the user
    std::string details;  // more for diagnostics; may be empty

    // "Domain=<domain> Code=<code> "<message>"" and the details after it.
    std::string fullDescription() const;

    friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

}  // namespace kestrand
