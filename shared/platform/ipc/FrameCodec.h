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
    static constexpr std::size_t maxPayloadBytes = std::size_t{16} * 1024 * 1024;

    // The frame for one payload. Throws std::length_error when the payload is
    // over maxPayloadBytes; callers check first, this only guards the wire.
    static std::string encode(std::string_view payload);

    // Adds received bytes. Ignored once the stream has failed.
    void append(std::string_view bytes);

    // The next complete payload, or nullopt when more bytes are needed or the
    // stream has failed (see failed()).
    std::optional<std::string> next();

    // A frame claimed more than maxPayloadBytes: the stream cannot be
    // resynchronised and the connection must be closed.
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // Bytes received but not yet returned as payloads.
    std::size_t pendingBytes() const { return buffer_.size() - offset_; }

private:
    void compact();

    std::string buffer_;
    std::size_t offset_ = 0;
    std::string error_;
};

}  // namespace kestrand::ipc
