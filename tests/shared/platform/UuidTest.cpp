/*
 * Checks that a UUID survives parsing and writing, that malformed text gives no value, and that
 * random ones differ.
 */
#include <gtest/gtest.h>

#include "platform/Uuid.h"

using kestrand::Uuid;

TEST(Uuid, ReadsEitherCaseAndWritesUpperCase) {
    auto id = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(Uuid::parse(id->text()), id);
}

TEST(Uuid, RejectsMalformedText) {
    // Empty, one digit short, a wrong separator, a non-hex digit, and a leading space.
    for (const char* bad : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bxd9cb-469f-a165-70867728950e",
                            "0f8fad5b-d9cb-469f-a165-70867728950g", " 0f8fad5b-d9cb-469f-a165-70867728950e"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(Uuid, RandomIsVersion4AndDistinct) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen.
    EXPECT_EQ(a.text()[14], '4');
}
