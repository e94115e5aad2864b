// Feeds arbitrary bytes to the TLS server-name readers (the first hello,
// and every hello before the client speaks encrypted) and checks what they
// promise: no crash, a request only for more than they were given and
// never beyond the read limit of each reading, and names that are ASCII and lie within the
// bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "filter/TlsServerName.h"

namespace {

void check(const kestrand::PeekResult& result, std::size_t size, std::size_t limit) {
    using kestrand::PeekResult;
    for (const auto& name : result.names) {
        if (name.size() > size) std::abort();
        for (unsigned char c : name)
            if (c > 127) std::abort();
    }
    switch (result.kind) {
    case PeekResult::Kind::needMore:
        if (result.byteCount <= size || result.byteCount > limit) std::abort();
        break;
    case PeekResult::Kind::readOn:
        std::abort();  // TLS is read within its own bound
    case PeekResult::Kind::found:
        if (result.names.empty()) std::abort();
        break;
    case PeekResult::Kind::giveUp:
    case PeekResult::Kind::unreadable:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    check(kestrand::tlsServerName(bytes), size, kestrand::tlsReadLimit);
    auto all = kestrand::tlsServerNames(bytes);
    check(all, size, 2 * kestrand::tlsReadLimit);  // each hello's reading has its own bound
    if (all.names.size() > 2) std::abort();  // at most two hellos
    return 0;
}
