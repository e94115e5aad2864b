/*
 * Checks the framing of a byte stream: a four-byte big-endian length, then that many payload
 * bytes. Bytes go in through append() in pieces of whatever size, and next() hands out one
 * complete payload at a time until it has none. The tests cover reassembly, the payload limit in
 * both directions, the lasting failure after a bad length, and the memory kept after a large
 * frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <memory>
#include <vector>

#include "platform/ipc/FrameCodec.h"
#include "platform/ipc/OutFrame.h"

using kestrand::ipc::FrameCodec;
using kestrand::ipc::OutFrame;

namespace {

// Built by hand so that encode() is not checked against itself: 300 gives the bytes 00 00 01 2c.
std::string header(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 8) & 0xff),
            static_cast<char>(n & 0xff)};
}

// Stops at the first incomplete frame, whose bytes stay in the codec. An empty payload is still a
// value, so it does not end the loop.
std::vector<std::string> drain(FrameCodec& codec) {
    std::vector<std::string> out;
    while (auto payload = codec.next()) out.push_back(*payload);
    return out;
}

}  // namespace

TEST(FrameCodec, EncodesBigEndianLengthBeforePayload) {
    const std::string payload(300, 'x');
    const std::string frame = FrameCodec::encode(payload);
    EXPECT_EQ(frame.substr(0, 4), header(300));
    EXPECT_EQ(frame.substr(4), payload);
    EXPECT_EQ(FrameCodec::encode(""), header(0));
    // A frame written in pieces, the middle one kept elsewhere, gets the
    // same header and bytes.
    const auto kept = std::make_shared<const std::string>(payload);
    OutFrame pieces;
    // Four zero bytes hold the place that writeHeader() fills once all pieces are set. The pieces
    // carry 100, 150 and 50 bytes, 300 together.
    pieces.head = std::string(4, '\0') + payload.substr(0, 100);
    pieces.owner = kept;
    pieces.shared = std::string_view(*kept).substr(100, 150);
    pieces.tail = payload.substr(250);
    pieces.writeHeader();
    EXPECT_EQ(pieces.payloadSize(), 300u);
    EXPECT_EQ(pieces.text(), frame);
}

TEST(FrameCodec, ReassemblesFramesWhateverTheChunking) {
    const std::vector<std::string> payloads{R"({"t":"welcome"})", "", std::string(70000, 'a'), "\xc3\xa9",
                                            std::string((1 << 20) + 100, 'b'), "{}"};
    std::string stream;
    for (const auto& p : payloads) stream += FrameCodec::encode(p);
    // Chunks of 1 and 3 bytes split the header itself; the last size delivers every frame in one
    // append.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
        FrameCodec codec;
        std::vector<std::string> got;
        for (std::size_t i = 0; i < stream.size(); i += chunk) {
            codec.append(std::string_view(stream).substr(i, chunk));
            for (auto& p : drain(codec)) got.push_back(std::move(p));
        }
        EXPECT_EQ(got, payloads) << "chunk " << chunk;
        EXPECT_FALSE(codec.failed());
        EXPECT_EQ(codec.pendingBytes(), 0u);
    }
}

TEST(FrameCodec, WaitsForTheRestOfAFrameAtTheLimit) {
    FrameCodec codec;
    codec.append(header(FrameCodec::maxPayloadBytes) + "abc");
    EXPECT_FALSE(codec.next());
    EXPECT_FALSE(codec.failed());
}

TEST(FrameCodec, FailsOnALengthOverTheLimitWithoutKeepingBytes) {
    // The two fixed lengths catch narrow arithmetic: as a signed 32-bit number the first is
    // negative, and adding the header size to the second wraps around.
    for (std::uint32_t claimed : {static_cast<std::uint32_t>(FrameCodec::maxPayloadBytes + 1), 0x80000000u,
                                  0xffffffffu}) {
        FrameCodec codec;
        codec.append(FrameCodec::encode("{}") + header(claimed) + "tail");
        // The complete frame ahead of the bad length is still delivered; the failure shows only
        // when next() reaches that length.
        ASSERT_EQ(codec.next(), std::optional<std::string>("{}"));
        EXPECT_FALSE(codec.next());
        EXPECT_TRUE(codec.failed()) << claimed;
        EXPECT_NE(codec.error().find(std::to_string(claimed)), std::string::npos) << codec.error();
        EXPECT_EQ(codec.pendingBytes(), 0u);
        codec.append(FrameCodec::encode("{}"));  // no resynchronisation after a bad length
        EXPECT_FALSE(codec.next());
        EXPECT_EQ(codec.pendingBytes(), 0u);
    }
}

TEST(FrameCodec, RefusesToEncodeAPayloadOverTheLimit) {
    const std::string payload(FrameCodec::maxPayloadBytes + 1, ' ');
    EXPECT_THROW(FrameCodec::encode(payload), std::length_error);
}

TEST(FrameCodec, ALargeFrameDoesNotKeepItsRoomOnceTheStreamGoesOnSmall) {
    FrameCodec codec;
    const std::string large(8 << 20, 'x');
    // The large frame arrives with the start of a small one behind it.
    codec.append(FrameCodec::encode(large) + header(3) + "a");
    ASSERT_EQ(codec.next(), large);
    // Only one of the small frame's three bytes is here, so it must outlast the large frame's
    // removal.
    EXPECT_EQ(codec.next(), std::nullopt);
    // Small frames go on, each with the start of the next behind it.
    codec.append("bc" + header(2) + "d");
    EXPECT_EQ(codec.next(), "abc");
    codec.append("e" + header(1));
    EXPECT_EQ(codec.next(), "de");
    // The codec has held over 8 MiB by now, and must keep less than 1 MiB of it.
    EXPECT_LT(codec.heldBytes(), std::size_t{1} << 20) << codec.heldBytes();
}
