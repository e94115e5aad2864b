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

// An owner (an account, or the interface routed hosts come in through)
// that keeps opening connections pushes out only its own, oldest first,
// never another's older one; the newest connection itself never makes room.
TEST(ConnectionNames, PastItsBoundTheOwnerWithTheMostGivesUpItsOldest) {
    const FlowOwner root{FlowOwner::Kind::account, 0};
    const FlowOwner nobody{FlowOwner::Kind::account, 65534};
    const FlowOwner routed{FlowOwner::Kind::interface, 2};
    ConnectionNames names(4);
    names.remember(connection(1), "root.test", root);
    names.remember(connection(2), "routed.test", routed);
    names.remember(connection(3), "a.test", nobody);
    names.remember(connection(4), "b.test", nobody);
    EXPECT_EQ(names.remember(connection(5), "c.test", nobody), connection(3));
    EXPECT_EQ(names.remember(connection(6), "d.test", nobody), connection(4));
    // Now routed holds as many as nobody: the newcomer's owner goes first.
    EXPECT_EQ(names.remember(connection(7), "e.test", routed), connection(2));
    EXPECT_EQ(contents(names), (std::vector<std::pair<std::uint16_t, std::string>>{
                                   {1, "root.test"}, {5, "c.test"}, {6, "d.test"}, {7, "e.test"}}));
    // An owner alone in a full table of its own: its oldest, not the newcomer.
    ConnectionNames small(1);
    small.remember(connection(1), "a.test", nobody);
    EXPECT_EQ(small.remember(connection(2), "b.test", root), connection(1));
}

}  // namespace
}  // namespace kestrand
