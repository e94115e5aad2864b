#include "filter/linux/ConnectionNames.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/filter/PacketSupport.h"

namespace kestrand {
namespace {

FlowKey connection(std::uint16_t port) { return test::flowKey(IpFamily::v4, 6, port, 443); }

std::vector<std::pair<std::uint16_t, std::string>> contents(const ConnectionNames& names) {
    std::vector<std::pair<std::uint16_t, std::string>> out;
    names.forEach([&](const FlowKey& key, const std::string& name) { out.emplace_back(key.localPort, name); });
    return out;
}

TEST(ConnectionNames, KeepsANameUntilItsConnectionIsForgotten) {
    ConnectionNames names(4);
    EXPECT_FALSE(names.remember(connection(1), "a.test"));
    EXPECT_FALSE(names.remember(connection(2), ""));
    ASSERT_NE(names.find(connection(1)), nullptr);
    EXPECT_EQ(*names.find(connection(1)), "a.test");
    EXPECT_EQ(*names.find(connection(2)), "");
    names.forget(connection(1));
    names.forget(connection(3));  // never known: nothing happens
    EXPECT_EQ(names.find(connection(1)), nullptr);
    EXPECT_EQ(names.size(), 1u);
}

// The oldest connection makes room and is handed back; a renamed one
// counts as the youngest.
TEST(ConnectionNames, PastItsBoundTheOldestMakesRoomAndIsReturned) {
    ConnectionNames names(2);
    names.remember(connection(1), "a.test");
    names.remember(connection(2), "b.test");
    EXPECT_FALSE(names.remember(connection(1), "c.test"));
    EXPECT_EQ(names.remember(connection(3), "d.test"), connection(2));
    EXPECT_EQ(contents(names), (std::vector<std::pair<std::uint16_t, std::string>>{{1, "c.test"}, {3, "d.test"}}));
    EXPECT_EQ(names.size(), 2u);
}

}  // namespace
}  // namespace kestrand
