#include "LiveEnvironment.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "messages/Identifiers.h"

namespace kestrand::live {

void LiveEnvironment::SetUp() {
    ASSERT_EQ(::geteuid(), 0u) << "The service runs as root on its installed socket; run the x11 label as root.";
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"}) {
        ASSERT_EQ(::access(tool, X_OK), 0) << tool << " is missing; scripts/setup installs it.";
    }
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755"), 0);
    ASSERT_EQ(::mkdir(std::string(ids::socketDirectory).c_str(), 0755), 0);
    // The app reads the built-in lists' websites where the package installs
    // them (under /opt): when they are not there, the source tree's copy
    // shows there, in this namespace only (over a fresh tmpfs at /opt).
    const std::filesystem::path installed = KESTRAND_INSTALLED_RESOURCES;
    if (!std::filesystem::exists(installed / "hostlists") && installed.string().starts_with("/opt/")) {
        ASSERT_EQ(::mount("tmpfs", "/opt", "tmpfs", 0, "mode=0755"), 0);
        std::filesystem::create_directories(installed);
        ASSERT_EQ(::mount(KESTRAND_APP_RESOURCES, installed.c_str(), nullptr, MS_BIND | MS_RDONLY, nullptr), 0);
    }
}

void LiveEnvironment::TearDown() { server_.reset(); }

const XServer& LiveEnvironment::x() {
    if (!server_) server_ = std::make_unique<XServer>(defaultRepeat);
    return *server_;
}

namespace {
[[maybe_unused]] const auto* environment = testing::AddGlobalTestEnvironment(new LiveEnvironment);
}  // namespace

}  // namespace kestrand::live
