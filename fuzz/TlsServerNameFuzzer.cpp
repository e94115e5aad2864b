// Feeds arbitrary bytes to the TLS server-name reader and checks what it
// promises: no crash, a request only for more than it was given and never
// beyond the largest record, and a found name that is ASCII and lies within
// the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "filter/TlsServerName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrand::PeekResult;
    auto result = kestrand::tlsServerName(std::span<const std::uint8_t>(data, size));
    switch (result.kind) {
    case PeekResult::Kind::needMore:
        if (result.byteCount <= size || result.byteCount > kestrand::tlsLargestRecord) std::abort();
        break;
    case PeekResult::Kind::found:
        if (result.name.size() > size) std::abort();
        for (unsigned char c : result.name)
            if (c > 127) std::abort();
        break;
    case PeekResult::Kind::giveUp:
        break;
    }
    return 0;
}
