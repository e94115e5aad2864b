#include "platform/ipc/FrameCodec.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace kestrand::ipc {

namespace {

constexpr std::size_t shrinkAboveBytes = std::size_t{1} << 20;

std::uint32_t readLength(const char* p) {
    const auto byte = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

}  // namespace

std::string FrameCodec::encode(std::string_view payload) {
    if (payload.size() > maxPayloadBytes) {
        throw std::length_error(fmt::format("A frame of {} bytes is over the limit of {} bytes.", payload.size(),
                                            maxPayloadBytes));
    }
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    frame.reserve(headerBytes + payload.size());
    frame.push_back(static_cast<char>((n >> 24) & 0xff));
    frame.push_back(static_cast<char>((n >> 16) & 0xff));
    frame.push_back(static_cast<char>((n >> 8) & 0xff));
    frame.push_back(static_cast<char>(n & 0xff));
    frame.append(payload);
    return frame;
}

FrameCodec::FrameCodec(std::size_t limit) : limit_(std::min(limit, maxPayloadBytes)) {}

void FrameCodec::setLimit(std::size_t limit) { limit_ = std::min(limit, maxPayloadBytes); }

void FrameCodec::append(std::string_view bytes) {
    if (failed()) return;
    compact();
    // Room for the whole frame under way at once, so that a large one is
    // not copied again each time the buffer grows; only once a good part of
    // it has come, so that a length prefix alone still costs nothing.
    if (pendingBytes() >= shrinkAboveBytes) {
        const std::uint32_t length = readLength(buffer_.data() + offset_);
        if (length <= limit_) buffer_.reserve(offset_ + headerBytes + length);
    }
    buffer_.append(bytes);
}

std::optional<std::size_t> FrameCodec::nextFrameBytes() const {
    if (failed() || pendingBytes() < headerBytes) return std::nullopt;
    const std::uint32_t length = readLength(buffer_.data() + offset_);
    if (length > limit_) return std::nullopt;
    return headerBytes + std::size_t{length};
}

std::optional<std::string> FrameCodec::next() {
    if (failed() || pendingBytes() < headerBytes) return std::nullopt;
    const std::uint32_t length = readLength(buffer_.data() + offset_);
    if (length > limit_) {
        error_ = fmt::format("A frame claims {} bytes, over the limit of {} bytes.", length, limit_);
        buffer_.clear();
        buffer_.shrink_to_fit();
        offset_ = 0;
        return std::nullopt;
    }
    if (pendingBytes() - headerBytes < length) return std::nullopt;
    if (offset_ == 0 && buffer_.size() == headerBytes + length) {
        // The buffer is this one frame: its text becomes the payload.
        std::string payload = std::move(buffer_);
        payload.erase(0, headerBytes);
        buffer_.clear();
        return payload;
    }
    std::string payload = buffer_.substr(offset_ + headerBytes, length);
    offset_ += headerBytes + length;
    // A large frame read with the start of the next one behind it must not
    // leave its room held while the rest of the stream is small.
    if (length >= shrinkAboveBytes) compact();
    return payload;
}

void FrameCodec::compact() {
    // Drop consumed bytes before they dominate the buffer, so many small
    // frames do not make every append move the whole history.
    if (offset_ == 0) return;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
        // One large frame should not pin its memory for the connection's life.
        if (buffer_.capacity() > shrinkAboveBytes) buffer_.shrink_to_fit();
    } else if (offset_ >= buffer_.size() / 2) {
        buffer_.erase(0, offset_);
        offset_ = 0;
        if (buffer_.capacity() > shrinkAboveBytes && buffer_.capacity() > 2 * buffer_.size()) buffer_.shrink_to_fit();
    }
}

}  // namespace kestrand::ipc
