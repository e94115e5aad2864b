// The systemd units of the two root programs, read as systemd reads their
// [Service] settings.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "platform/ipc/ServerOptions.h"

namespace kestrand {
namespace {

std::optional<std::string> setting(const std::string& unit, const std::string& key) {
    std::ifstream in(std::string(KESTRAND_SYSTEMD_UNITS) + "/" + unit);
    EXPECT_TRUE(in) << unit;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::smatch match;
    if (!std::regex_search(text, match, std::regex("(^|\\n)" + key + "=([^\\n]*)"))) return std::nullopt;
    return match[2].str();
}

TEST(UnitFiles, BothRootProgramsMayHoldFarMoreDescriptorsThanTheDefault) {
    // Every local account may hold the per-user cap of connections; the
    // default of 1,024 descriptors would let some dozens of accounts (or
    // one, before the cap) lock the app out.
    for (const char* unit : {"studio.velno.Kestrand.daemon.service.in", "studio.velno.Kestrand.filter.service.in"}) {
        const auto limit = setting(unit, "LimitNOFILE");
        ASSERT_TRUE(limit.has_value()) << unit;
        EXPECT_GE(std::stoul(*limit), 64u * 1024u) << unit;
        EXPECT_GE(std::stoul(*limit), 1000 * ipc::ServerOptions{}.maxConnectionsPerUser) << unit;
    }
}

TEST(UnitFiles, TheServiceStartsAfterTheFilterThatItWants) {
    // Its first push waits for the filter's copy: started after the
    // filter, the service finds it there at once.
    const std::string service = "studio.velno.Kestrand.daemon.service.in";
    const auto wants = setting(service, "Wants");
    const auto after = setting(service, "After");
    ASSERT_TRUE(wants.has_value());
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(wants->find("studio.velno.Kestrand.filter.service"), std::string::npos);
    EXPECT_NE(after->find("studio.velno.Kestrand.filter.service"), std::string::npos) << *after;
}

TEST(UnitFiles, BothRootProgramsTellSystemdWhenTheyAreReady) {
    // The service's After= the filter waits for the filter's notice, sent
    // once its socket answers with its copy loaded.
    for (const char* unit : {"studio.velno.Kestrand.daemon.service.in", "studio.velno.Kestrand.filter.service.in"}) {
        EXPECT_EQ(setting(unit, "Type"), "notify") << unit;
        // Only the program itself may say so, never an app it opens.
        const auto access = setting(unit, "NotifyAccess");
        EXPECT_TRUE(!access || *access == "main") << unit;
    }
}

}  // namespace
}  // namespace kestrand
