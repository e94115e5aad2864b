/*
 * Feeds TCP segments to the reassembly by sequence number and checks the run of bytes it can give
 * from the first one on. The tables cover order, gaps, overlaps, wrapping sequence numbers and the
 * capacity. The single tests follow what each add reports (whether the run grew, whether the
 * segment was a duplicate) and how advancing moves the window. Throughout, the first stream byte
 * has the initial sequence number plus one, because the SYN takes up a number itself.
 */
#include "filter/linux/TcpReassembly.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace kestrand {
namespace {

// Offsets wrap like sequence numbers, so 0xfffffffe places a segment two bytes before the first
// one.
struct Segment {
    std::uint32_t offset;  // from the first byte
    std::string bytes;
};

struct ReassemblyCase {
    const char* what;
    std::uint32_t initialSequence;
    std::vector<Segment> segments;
    std::string contiguous;
    std::size_t capacity = 64;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReassemblyCase& c, std::ostream* os) { *os << c.what; }

std::string text(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Borrows the string's memory, so the string must live as long as the span is read; a temporary
// lasts until the end of the full expression that calls add.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

class ReassemblyCases : public testing::TestWithParam<ReassemblyCase> {};

TEST_P(ReassemblyCases, PutsTheFirstBytesInOrder) {
    const auto& c = GetParam();
    TcpReassembly reassembly(c.initialSequence, c.capacity);
    for (const auto& segment : c.segments)
        reassembly.add(c.initialSequence + 1 + segment.offset, bytesOf(segment.bytes));
    EXPECT_EQ(text(reassembly.contiguous()), c.contiguous) << c.what;
}

// Bytes stored first win. In the spanning case "ab" holds offsets 0 and 1 and "ef" 4 and 5;
// "XcdXXg" from offset 1 then adds just "cd" at 2 and 3 and "g" at 6, giving "abcdefg". In the
// first wrapping case the first byte is number 0xfffffff9, the eighth is number 0, and "ijkl"
// starts at 1. With a capacity of 8, "ghij" from offset 6 keeps "gh".
INSTANTIATE_TEST_SUITE_P(
    TcpReassembly, ReassemblyCases,
    testing::Values(
        ReassemblyCase{"in order", 1000, {{0, "Hello, "}, {7, "world"}}, "Hello, world"},
        ReassemblyCase{"out of order", 1000, {{7, "world"}, {0, "Hello, "}}, "Hello, world"},
        ReassemblyCase{"three segments backwards", 5, {{7, "hi"}, {4, "efgh"}, {0, "abcd"}}, "abcdefghi"},
        ReassemblyCase{"a gap stops the run", 1000, {{0, "abc"}, {5, "fgh"}}, "abc"},
        ReassemblyCase{"a gap filled later", 1000, {{0, "abc"}, {5, "fgh"}, {3, "de"}}, "abcdefgh"},
        ReassemblyCase{"nothing from the first byte", 1000, {{3, "def"}}, ""},
        ReassemblyCase{"retransmitted segment", 1000, {{0, "abc"}, {0, "abc"}, {3, "def"}}, "abcdef"},
        ReassemblyCase{"overlap keeps the first bytes", 1000, {{0, "abcd"}, {2, "XXef"}}, "abcdef"},
        ReassemblyCase{"a segment spanning two stored ones", 1000, {{0, "ab"}, {4, "ef"}, {1, "XcdXXg"}}, "abcdefg"},
        ReassemblyCase{"sequence numbers wrap", 0xfffffff8u, {{0, "abcdefgh"}, {8, "ijkl"}}, "abcdefghijkl"},
        ReassemblyCase{"wrap with the later segment first", 0xfffffffdu, {{4, "efg"}, {0, "abcd"}}, "abcdefg"},
        ReassemblyCase{"bytes before the first one are cut", 1000, {{0xfffffffeu, "xxabc"}, {3, "d"}}, "abcd"},
        ReassemblyCase{"beyond the capacity is not kept", 1000, {{0, "abcdef"}, {6, "ghij"}}, "abcdefgh", 8},
        ReassemblyCase{"a segment starting past the capacity", 1000, {{8, "zz"}, {0, "abcdefgh"}}, "abcdefgh", 8}));

TEST(TcpReassembly, SaysWhenTheRunGrowsAndWhenASegmentAddsNothing) {
    TcpReassembly reassembly(100, 64);
    const std::string abc = "abc";
    const std::string later = "ghi";
    auto first = bytesOf(abc);
    EXPECT_FALSE(reassembly.add(107, bytesOf(later)).grew);  // after a gap
    auto added = reassembly.add(101, first);
    EXPECT_TRUE(added.grew);
    EXPECT_FALSE(added.duplicate);
    auto again = reassembly.add(101, first);
    EXPECT_FALSE(again.grew);
    EXPECT_TRUE(again.duplicate);
    const std::string partly = "cdef";  // "c" known, "def" new
    // Covers offsets 2 to 5. The new "def" closes the gap before "ghi", so the run grows from 3
    // bytes to 9 in one step.
    auto overlap = reassembly.add(103, bytesOf(partly));
    EXPECT_TRUE(overlap.grew);
    EXPECT_FALSE(overlap.duplicate);
    EXPECT_EQ(text(reassembly.contiguous()), "abcdefghi");
}

struct OverlapCase {
    const char* what;
    std::vector<Segment> segments;
    bool conflict;  // the last segment's
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.what; }

class OverlapCases : public testing::TestWithParam<OverlapCase> {};

// A later copy of stored bytes that differs from them is told apart, so
// that the caller knows the server may read other bytes than the run.
TEST_P(OverlapCases, SayWhetherALaterCopyDiffers) {
    const auto& c = GetParam();
    TcpReassembly reassembly(1000, 16);
    TcpReassembly::Added last;
    // Overwritten on each pass, so that the result of the last segment remains; earlier ones just
    // set the scene.
    for (const auto& segment : c.segments) last = reassembly.add(1001 + segment.offset, bytesOf(segment.bytes));
    EXPECT_EQ(last.conflict, c.conflict) << c.what;
}

// A conflict needs a differing byte at an offset that is already stored. Over "ab" at 0 and "ef"
// at 4, "bcdXf" from offset 1 matches "b", fills 2 and 3 freely, then puts "X" where "e" is: a
// conflict in the second range. Bytes cut off at either end are not compared: with 16 bytes of
// capacity, "klmnop" fills offsets 10 to 15 and the "XX" after it falls outside.
INSTANTIATE_TEST_SUITE_P(
    TcpReassembly, OverlapCases,
    testing::Values(OverlapCase{"the same bytes again", {{0, "abcd"}, {0, "abcd"}}, false},
                    OverlapCase{"an overlap with the same bytes", {{0, "abcd"}, {2, "cdef"}}, false},
                    OverlapCase{"touching ranges", {{0, "abcd"}, {4, "efgh"}}, false},
                    OverlapCase{"one byte differs", {{0, "abcd"}, {0, "abXd"}}, true},
                    OverlapCase{"a later copy over the end", {{0, "abcd"}, {2, "Xdef"}}, true},
                    OverlapCase{"out of order, over the start", {{4, "efgh"}, {2, "cdXf"}}, true},
                    OverlapCase{"across a gap, the same bytes", {{0, "ab"}, {4, "ef"}, {1, "bcdef"}}, false},
                    OverlapCase{"across a gap, the second range differs", {{0, "ab"}, {4, "ef"}, {1, "bcdXf"}}, true},
                    OverlapCase{"before the first byte, cut off", {{0, "abcd"}, {0xfffffffeu, "XXab"}}, false},
                    OverlapCase{"past the capacity is not compared", {{10, "klmnop"}, {10, "klmnopXX"}}, false}));

TEST(TcpReassembly, OldBytesAreDuplicatesAndBytesPastTheCapacityAreNot) {
    TcpReassembly reassembly(100, 4);
    const std::string old = "xy";
    EXPECT_TRUE(reassembly.add(99, bytesOf(old)).duplicate);  // ends before byte 101
    const std::string whole = "abcdef";
    auto added = reassembly.add(101, bytesOf(whole));
    EXPECT_TRUE(added.grew);
    EXPECT_FALSE(added.duplicate);
    // Its bytes past the capacity were never kept, so it is no duplicate:
    // the packet must still go out.
    EXPECT_FALSE(reassembly.add(101, bytesOf(whole)).duplicate);
    EXPECT_TRUE(reassembly.isFull());
    EXPECT_EQ(reassembly.storedBytes(), 4u);
}

TEST(TcpReassembly, MemoryStaysWithinTheCapacityWhateverTheSequenceNumbers) {
    TcpReassembly reassembly(0, 1024);
    const std::string chunk(1400, 'x');
    // The first chunk already fills all 1024 bytes. The others lie far ahead, start just before
    // the first byte (0xffffffff), overlap the stored bytes or begin at the window's end, and none
    // may add to what is kept.
    for (std::uint32_t seq : {1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 1000u, 1023u, 1024u, 5000u})
        reassembly.add(seq, bytesOf(chunk));
    EXPECT_LE(reassembly.storedBytes(), 1024u);
    EXPECT_EQ(reassembly.contiguous().size(), 1024u);
}

TEST(TcpReassembly, AdvancingKeepsTheBytesAfterTheNewFirstOne) {
    TcpReassembly reassembly(0xfffffff0, 16);
    reassembly.add(0xfffffff1, bytesOf(std::string("GET /a\n")));
    reassembly.add(0xfffffff1 + 10, bytesOf(std::string("xyz")));  // after a gap
    // Drops "GET /", so that old offset 5 becomes the new first byte and "a\n" is what is left of
    // the run.
    reassembly.advance(5);
    EXPECT_EQ(text(reassembly.contiguous()), "a\n");
    // The bytes after the gap stay, now counted from the new first byte,
    // and the window of 16 moves with it.
    reassembly.add(0xfffffff1 + 7, bytesOf(std::string("GET")));
    EXPECT_EQ(text(reassembly.contiguous()), "a\nGETxyz");
    // The window now covers old offsets 5 to 20. The run ends at 12, so 8 of these 16 bytes fit,
    // "01234567", and the rest is cut.
    reassembly.add(0xfffffff1 + 13, bytesOf(std::string("0123456789abcdef")));
    EXPECT_EQ(text(reassembly.contiguous()), "a\nGETxyz01234567");
    EXPECT_TRUE(reassembly.isFull());
    // Segments before the new first byte add nothing.
    reassembly.advance(16);
    // The first byte is now at old offset 21, past this whole segment, which therefore counts as
    // known although its bytes are no longer stored.
    EXPECT_TRUE(reassembly.add(0xfffffff1, bytesOf(std::string("GET /a\n"))).duplicate);
    EXPECT_EQ(reassembly.storedBytes(), 0u);
}

}  // namespace
}  // namespace kestrand
