// Feeds arbitrary bytes to the HTTP request reader and checks what it
// promises: no crash, a request only for more than it was given and never
// past its bounds, and names that are not empty and carry no line break,
// blank or slash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "filter/HttpHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrand::PeekResult;
    auto result = kestrand::httpHost(std::span<const std::uint8_t>(data, size));
    for (const auto& name : result.names) {
        // ISO 8859-1 doubles at most each byte in UTF-8.
        if (name.empty() || name.size() > 2 * size) std::abort();
        if (name.find_first_of("\r\n \t/") != std::string::npos) std::abort();
    }
    switch (result.kind) {
    case PeekResult::Kind::needMore:
        if (result.byteCount <= size || result.byteCount > kestrand::httpReadLimit) std::abort();
        break;
    case PeekResult::Kind::readOn:
        if (result.byteCount == 0) std::abort();
        break;
    case PeekResult::Kind::found:
        std::abort();  // a request is read on, waited for, or unreadable
    case PeekResult::Kind::giveUp:
        if (!result.names.empty()) std::abort();  // only bytes that are no request
        break;
    case PeekResult::Kind::unreadable:
        break;
    }
    return 0;
}
