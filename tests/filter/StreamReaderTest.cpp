#include "filter/linux/StreamReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filter/linux/QueuedFlow.h"
#include "filter/linux/SourceFillingEvents.h"
#include "messages/FilterPlanPush.h"
#include "tests/filter/ClientHelloSupport.h"
#include "tests/filter/FakeFilterEvents.h"
#include "tests/filter/PacketSupport.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/TempDirectory.h"

namespace kestrand {
namespace {

using test::Bytes;

// A hello of about `size` bytes offering TLS 1.3, its server name last:
// the handshake message alone.
Bytes helloWithNameLast(const std::string& name, std::size_t size) {
    test::ClientHelloShape shape;
    shape.extensions = {test::extension(43, {2, 3, 4}), test::extension(21, Bytes(size, 0)),
                        test::serverNameExtension(name)};
    auto hello = test::clientHello(shape);
    return Bytes(hello.begin() + 5, hello.end());
}

// What reading a flow came to: the verdict after each segment, up to
// the first that decides.
struct Outcome {
    std::vector<FlowVerdict::Kind> kinds;
    std::optional<std::string> announced;
    std::uint64_t bytesRead = 0;
};

class StreamReaderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(cache.update(FilterPlanPush{1, test::planBlocking({"blocked.test"})}, now));
    }

    // `stream` in segments of `segment` bytes, read after each as the flow
    // table reads it; with `everyTime`, read again from the first byte at
    // each one, as before readings went on from where they stopped.
    Outcome readInSegments(const Bytes& stream, std::size_t segment, bool everyTime) {
        TrackedFlows flows{16, std::size_t{1} << 30, std::chrono::minutes(1)};
        StreamReader reader{provider, flows};
        auto key = test::flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
        TrackedFlow added;
        added.flow = std::make_shared<QueuedFlow>(key, nullptr);
        added.firstSequence = 1001;
        added.reassembly.emplace(1000, FollowBounds::keptPerFlow);
        auto& tracked = flows.add(key, std::move(added))->second;
        Outcome outcome;
        for (std::size_t at = 0; at < stream.size(); at += segment) {
            auto end = std::min(stream.size(), at + segment);
            flows.changeBytes(tracked, [&] {
                return tracked.reassembly->add(tracked.firstSequence + static_cast<std::uint32_t>(at),
                                               std::span(stream).subspan(at, end - at));
            });
            if (everyTime) {
                tracked.readAgainAt = 0;
                tracked.progress = {};
            }
            auto verdict = reader.read(tracked, now);
            outcome.kinds.push_back(verdict.kind);
            if (verdict.kind != FlowVerdict::Kind::needMoreBytes) break;
        }
        outcome.announced = tracked.announced;
        outcome.bytesRead = reader.bytesRead();
        return outcome;
    }

    ClockReading now = test::clockAt(test::mondayMorning);
    test::TempDirectory directory;
    RuleCache cache{directory.path()};
    test::FakeFilterEvents recorded;
    SourceFillingEvents events{recorded};
    FilterDataProvider provider{cache, events};
};

// Readings skipped until as many bytes have come as the last one asked
// for, and going on where it stopped, decide as reading everything again
// at every segment does: on the same segment, the last for a blocked name.
// The bytes walked stay within a few times those kept.
TEST_F(StreamReaderTest, ReadingOnlyWhenItCanSayMoreDecidesAsReadingEverySegment) {
    for (std::size_t records : {1u, 2u, 16384u}) {
        // Records of 16 KiB: a hello that takes two of them.
        auto size = records == 16384 ? 16500u : 600u;
        for (std::size_t segment : {1u, 100u, 1448u}) {
            for (const std::string name : {"allowed.test", "blocked.test"}) {
                auto stream = test::handshakeRecords(helloWithNameLast(name, size), records);
                auto what = name + " in records of " + std::to_string(records) + ", segments of " +
                            std::to_string(segment);
                auto skipping = readInSegments(stream, segment, false);
                auto everyTime = readInSegments(stream, segment, true);
                EXPECT_EQ(skipping.kinds, everyTime.kinds) << what;
                EXPECT_EQ(skipping.announced, everyTime.announced) << what;
                auto segments = (stream.size() + segment - 1) / segment;
                ASSERT_EQ(skipping.kinds.size(), segments) << what;
                // A blocked hello is dropped as it completes; an allowed one
                // that offers TLS 1.3 waits for the client's next records.
                EXPECT_EQ(skipping.kinds.back(), name == "blocked.test" ? FlowVerdict::Kind::drop
                                                                        : FlowVerdict::Kind::needMoreBytes)
                    << what;
                if (name == "allowed.test") {
                    EXPECT_EQ(skipping.announced, name) << what;
                }
                EXPECT_LE(skipping.bytesRead, 8 * stream.size()) << what;
            }
        }
    }
}

// The worst shapes at full length: the longest hello a server reads in
// records of one byte, and the longest HTTP head of short lines, each
// with its blocked name last, in small segments.
TEST_F(StreamReaderTest, TheBytesWalkedGrowWithTheBytesKeptNotTheirSquare) {
    auto hello = test::handshakeRecords(test::longestClientHello("blocked.test"), 1);
    std::string head = "GET / HTTP/1.1\r\n";
    while (head.size() + 30 < httpLongestHeaderBlock) head += "a:\r\n";
    head += "Host: blocked.test\r\n\r\n";
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t segment;
    };
    for (const auto& c : {Case{"the longest hello", hello, 100}, Case{"the longest head", test::bytesOfText(head), 1}}) {
        auto outcome = readInSegments(c.stream, c.segment, false);
        // Decided by the segment that completes the name (an HTTP Host
        // line ends before its head does).
        EXPECT_EQ(outcome.kinds.back(), FlowVerdict::Kind::drop) << c.what;
        EXPECT_GE(outcome.kinds.size(), (c.stream.size() - 4) / c.segment) << c.what;
        EXPECT_LE(outcome.bytesRead, 8 * c.stream.size()) << c.what;
    }
}

}  // namespace
}  // namespace kestrand
