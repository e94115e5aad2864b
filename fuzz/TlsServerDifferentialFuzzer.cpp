// The filter's TLS reading against a real server's: each input is a
// client's first flight (hellos, ChangeCipherSpec records, alerts, empty
// records, split records, odd versions, hellos up to 130 KiB, early data
// between the hellos), given whole
// both to the filter's readers, read as a queued flow reads them, and to
// an in-memory OpenSSL server. The server takes only P-256 while the seed
// hellos carry an X25519 key share, so a first hello gets a
// HelloRetryRequest and the server reads a second one. Its server-name
// callback records every name it is asked for. The run fails when the
// server is asked for the blocked name on a flow that the filter would
// let through.
//
// Run long (see docs/DESIGN.md):
//   build/fuzz/fuzz/TlsServerDifferentialFuzzer -max_len=140000 \
//       fuzz/corpus/TlsServerDifferentialFuzzer

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "filter/PeekResult.h"
#include "filter/ServerNamePeek.h"
#include "fuzz/InMemoryTlsServer.h"

namespace {

using kestrand::fuzz::isBlocked;

// What the filter does with the flow while blockedHost is blocked: the
// readings follow one another as the queued flow's do (a reading that
// reads on hands what follows to the next one); only a reading that ends
// with a name or nothing to read lets the flow through, and a blocked name
// read on the way drops it. A reading that asks for more than the flow
// holds has let nothing through yet.
bool filterAllows(std::span<const std::uint8_t> bytes) {
    bool first = true;
    std::size_t at = 0;
    for (int readings = 0; readings < 64; ++readings) {
        auto rest = bytes.subspan(at);
        auto peek = first ? kestrand::serverNamePeek(rest) : kestrand::serverNamePeekAfter(rest);
        for (const auto& name : peek.names)
            if (isBlocked(name)) return false;
        switch (peek.kind) {
        case kestrand::PeekResult::Kind::found:
        case kestrand::PeekResult::Kind::giveUp:
            return true;
        case kestrand::PeekResult::Kind::needMore:
        case kestrand::PeekResult::Kind::unreadable:
            return false;
        case kestrand::PeekResult::Kind::readOn:
            break;
        }
        at += std::max<std::size_t>(peek.byteCount, 1);
        if (at >= bytes.size()) return false;  // the next reading waits for its bytes
        first = false;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kestrand::fuzz::InMemoryTlsServer server;
    std::span<const std::uint8_t> bytes(data, size);
    auto asked = server.namesAsked(bytes);
    bool serverAskedForBlocked = false;
    for (const auto& name : asked) serverAskedForBlocked = serverAskedForBlocked || isBlocked(name);
    bool allows = filterAllows(bytes);
    // Replaying one flight: what each side made of it.
    static const bool show = std::getenv("KESTRAND_DIFF_SHOW") != nullptr;
    if (show) {
        std::fprintf(stderr, "filter: %s; server asked for:", allows ? "lets through" : "holds or drops");
        for (const auto& name : asked) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
    }
    if (serverAskedForBlocked && allows) {
        std::fprintf(stderr, "OpenSSL was asked for the blocked name, and the filter lets the flow through.\n");
        for (const auto& name : asked) std::fprintf(stderr, "  server name: %s\n", name.c_str());
        std::abort();
    }
    return 0;
}
