#pragma once
// What a server-name reader makes of the outbound bytes seen so far.

#include <cstddef>
#include <string>

namespace kestrand {

struct PeekResult {
    enum class Kind {
        found,     // `name` is the server the client wants
        needMore,  // offer `byteCount` bytes from the flow's start
        giveUp,    // the bytes say nothing usable: allow the flow
    };

    Kind kind = Kind::giveUp;
    std::string name;
    std::size_t byteCount = 0;

    static PeekResult found(std::string name) { return PeekResult{Kind::found, std::move(name), 0}; }
    static PeekResult needMore(std::size_t n) { return PeekResult{Kind::needMore, {}, n}; }
    static PeekResult giveUp() { return PeekResult{}; }

    friend bool operator==(const PeekResult&, const PeekResult&) = default;
};

}  // namespace kestrand
