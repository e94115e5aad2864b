#pragma once
// The byte layer of the socket protocol: every frame is a 4-byte big-endian
// payload length followed by that many bytes. Decoding is incremental and
// pure (bytes in, payloads or an error out) so that it can be fuzzed and
// tested without sockets. A claimed length is checked against the limit
// before anything is kept for it, so a hostile length prefix costs nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand::ipc {

class FrameCodec {
public:
    static constexpr std::size_t headerBytes = 4;
    // The largest frame of a welcomed peer, in either direction: room for
    // the largest plan (messages/PlanLimits.h) pushed or read back whole.
    static constexpr std::size_t maxPayloadBytes = std::size_t{48} * 1024 * 1024;
    // The largest frame before the hello was answered (a hello, a welcome
    // or a refusal is some dozens of bytes): a peer that has not passed the
    // check cannot make the other end hold more than this for it.
    static constexpr std::size_t maxGreetingPayloadBytes = 4096;

    // A codec that takes frames up to `limit` bytes (at most
    // maxPayloadBytes).
    explicit FrameCodec(std::size_t limit = maxPayloadBytes);

    // The frame for one payload. Throws std::length_error when the payload is
    // over maxPayloadBytes; callers check first, this only guards the wire.
    static std::string encode(std::string_view payload);

    // Adds received bytes. Ignored once the stream has failed.
    void append(std::string_view bytes);

    // The next complete payload, or nullopt when more bytes are needed or the
    // stream has failed (see failed()).
    std::optional<std::string> next();

    // A frame claimed more than the limit: the stream cannot be
    // resynchronised and the connection must be closed.
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // Raises or lowers the limit for the frames still to come.
    void setLimit(std::size_t limit);
    std::size_t limit() const { return limit_; }

    // The size of the next frame, length header included, once its header
    // has come; none before, and none when it claims more than the limit
    // (next() then fails the stream).
    std::optional<std::size_t> nextFrameBytes() const;

    // Bytes received but not yet returned as payloads.
    std::size_t pendingBytes() const { return buffer_.size() - offset_; }
    // Bytes the codec keeps room for, received or not.
    std::size_t heldBytes() const { return buffer_.capacity(); }

private:
    void compact();

    std::string buffer_;
    std::size_t offset_ = 0;
    std::string error_;
    std::size_t limit_;
};

}  // namespace kestrand::ipc
