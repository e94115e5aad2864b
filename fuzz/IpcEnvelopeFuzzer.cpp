// Arbitrary bytes through the reader of the socket protocol: the frame
// decoder in chunks of varying size, and every payload (and the whole input
// as one payload) through the envelope parser. Whatever parses must encode
// back to an equal envelope.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ipc/Envelope.h"
#include "platform/ipc/FrameCodec.h"

using kestrand::ipc::Envelope;
using kestrand::ipc::EnvelopeError;
using kestrand::ipc::FrameCodec;

namespace {

void checkPayload(std::string_view payload) {
    Envelope envelope;
    try {
        envelope = Envelope::parse(payload);
    } catch (const EnvelopeError&) {
        return;
    }
    const std::string again = envelope.encode();
    if (!(Envelope::parse(again) == envelope)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkPayload(bytes);

    // The first byte picks the chunk size, as reads of a socket would split.
    const std::size_t chunk = size == 0 ? 1 : static_cast<std::size_t>(data[0] % 17) + 1;
    FrameCodec codec;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        codec.append(bytes.substr(offset, chunk));
        while (auto payload = codec.next()) checkPayload(*payload);
        if (codec.failed()) {
            if (codec.pendingBytes() != 0 || codec.error().empty()) __builtin_trap();
            break;
        }
    }
    return 0;
}
