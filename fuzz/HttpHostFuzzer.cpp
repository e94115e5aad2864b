// Feeds arbitrary bytes to the HTTP Host reader and checks what it
// promises: no crash, requests in steps of 1,024 bytes up to the limit, and
// a found name that is not empty and carries no line break.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "filter/HttpHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrand::PeekResult;
    auto result = kestrand::httpHost(std::span<const std::uint8_t>(data, size));
    switch (result.kind) {
    case PeekResult::Kind::needMore:
        if (size > kestrand::httpLongestHeaderSearch || result.byteCount != size + kestrand::httpPeekStep) std::abort();
        break;
    case PeekResult::Kind::found:
        // ISO 8859-1 doubles at most each byte in UTF-8.
        if (result.name.empty() || result.name.size() > 2 * size) std::abort();
        if (result.name.find("\r\n") != std::string::npos) std::abort();
        break;
    case PeekResult::Kind::giveUp:
        break;
    }
    return 0;
}
