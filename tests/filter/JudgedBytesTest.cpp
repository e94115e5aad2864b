#include "filter/linux/JudgedBytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace kestrand {
namespace {

std::vector<std::uint8_t> judgedBytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Two readings judged, "GET /a\n" from 0xfffffffc (the numbers wrap past
// 2^32) and "GET /b\n" right after it, then a segment sent again.
struct JudgedCopyCase {
    const char* what;
    std::uint32_t sequence;  // from the first judged byte
    std::string bytes;
    bool differs;
    std::size_t keptAtMost = 100;  // room left for the judged bytes
};

void PrintTo(const JudgedCopyCase& c, std::ostream* os) { *os << c.what; }

class JudgedCopies : public testing::TestWithParam<JudgedCopyCase> {};

TEST_P(JudgedCopies, IsHeldToWhatWasJudged) {
    const auto& c = GetParam();
    const std::uint32_t first = 0xfffffffc;
    const MonotonicTime now{};
    JudgedBytes judged;
    judged.keep(first, judgedBytesOf("GET /a\n"), now);
    judged.keep(first + 7, judgedBytesOf("GET /b\n"), now);
    judged.keepAtMost(c.keptAtMost);
    EXPECT_EQ(judged.differs(first + c.sequence, judgedBytesOf(c.bytes)), c.differs) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    JudgedBytes, JudgedCopies,
    testing::Values(JudgedCopyCase{"the same bytes", 0, "GET /a\nGET /b\n", false},
                    JudgedCopyCase{"other bytes in the first reading", 5, "x", true},
                    JudgedCopyCase{"other bytes across both readings", 5, "a\nPUT", true},
                    JudgedCopyCase{"the same bytes and new ones after them", 7, "GET /b\nGET /c\n", false},
                    JudgedCopyCase{"new bytes only", 14, "anything", false},
                    JudgedCopyCase{"bytes before the first judged one", 0xfffffff0, "0123456789abcdef", false},
                    // The first reading gave way to make room: a copy that
                    // reaches back to it cannot be held to anything.
                    JudgedCopyCase{"the same bytes of a reading let go", 0, "GET /a", true, 7},
                    JudgedCopyCase{"the same bytes of the reading kept", 7, "GET /b\n", false, 7},
                    JudgedCopyCase{"other bytes of the reading kept", 8, "X", true, 7}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        return name;
    });

TEST(JudgedBytes, ReadingsJudgedLongAgoGoAndCountAsDiffering) {
    JudgedBytes judged;
    const MonotonicTime start{};
    judged.keep(1000, judgedBytesOf("old"), start);
    judged.keep(1003, judgedBytesOf("new"), start + std::chrono::seconds(30));
    EXPECT_EQ(judged.storedBytes(), 6u);
    judged.letGoBefore(start + std::chrono::seconds(10));
    EXPECT_EQ(judged.storedBytes(), 3u);
    EXPECT_TRUE(judged.differs(1000, judgedBytesOf("old")));
    EXPECT_FALSE(judged.differs(1003, judgedBytesOf("new")));
    EXPECT_TRUE(judged.differs(1003, judgedBytesOf("NEW")));
}

}  // namespace
}  // namespace kestrand
