/*
 * Pins down BlockedApp as a plain value. Its JSON text must survive a round trip, decoding must
 * refuse missing or wrongly typed keys, and equality and hash must both react to a change in one
 * field.
 */
#include "app/model/BlockedApp.h"

#include <gtest/gtest.h>

#include "platform/JsonRead.h"

namespace kestrand {
namespace {

TEST(BlockedAppTest, JsonRoundTrip) {
    const BlockedApp app{"org.example.Editor.desktop", "Editor \u00E9", "/usr/share/applications/org.example.Editor.desktop"};
    const auto json = app.toJson();
    // The dumped text is compared as well, because a key renamed in both toJson and fromJson would
    // still pass the round trip below.
    EXPECT_EQ(json.dump(),
              R"({"bundleID":"org.example.Editor.desktop","name":"Editor é","path":"/usr/share/applications/org.example.Editor.desktop"})");
    EXPECT_EQ(BlockedApp::fromJson(json), app);
}

TEST(BlockedAppTest, EveryKeyIsRequiredText) {
    for (const char* text : {
             R"({"name":"A","path":"/a"})",
             R"({"bundleID":"a","path":"/a"})",
             R"({"bundleID":"a","name":"A"})",
             R"({"bundleID":null,"name":"A","path":"/a"})",
             R"({"bundleID":1,"name":"A","path":"/a"})",
             R"({"bundleID":"a","name":["A"],"path":"/a"})",
             R"(["a","A","/a"])",
         }) {
        EXPECT_THROW(BlockedApp::fromJson(nlohmann::json::parse(text)), DecodeError) << text;
    }
}

TEST(BlockedAppTest, EqualityAndHashUseAllThreeFields) {
    const BlockedApp a{"id", "Name", "/p"};
    std::hash<BlockedApp> h;
    EXPECT_EQ(a, (BlockedApp{"id", "Name", "/p"}));
    EXPECT_EQ(h(a), h(BlockedApp{"id", "Name", "/p"}));
    for (const auto& other : {BlockedApp{"id2", "Name", "/p"}, BlockedApp{"id", "Name2", "/p"},
                              BlockedApp{"id", "Name", "/p2"}}) {
        EXPECT_NE(a, other);
        // Unequal values may legally share a hash. This holds for these fixed inputs, so a new
        // hash function could fail here by an unlucky collision.
        EXPECT_NE(h(a), h(other));
    }
}

}  // namespace
}  // namespace kestrand
