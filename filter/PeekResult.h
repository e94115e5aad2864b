#pragma once
// What a server-name reader makes of the outbound bytes seen so far.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kestrand {

struct PeekResult {
    enum class Kind {
        found,       // `names` are the servers the client asks for; nothing more to read
        needMore,    // offer `byteCount` bytes from the start; `names` read so far are judged already
        readOn,      // `names` cover the first `byteCount` bytes; what follows is read as a fresh start
        giveUp,      // the bytes name nothing and are no protocol that is read: allow the flow
        unreadable,  // they start like one but cannot be read within the bounds: drop while blocking
    };

    Kind kind = Kind::giveUp;
    // Every name the bytes ask for, in the order they come (a second TLS
    // hello, a request line's host beside its Host header).
    std::vector<std::string> names;
    std::size_t byteCount = 0;

    static PeekResult found(std::string name) { return PeekResult{Kind::found, {std::move(name)}, 0}; }
    static PeekResult found(std::vector<std::string> names) { return PeekResult{Kind::found, std::move(names), 0}; }
    static PeekResult needMore(std::size_t n, std::vector<std::string> names = {}) {
        return PeekResult{Kind::needMore, std::move(names), n};
    }
    static PeekResult readOn(std::size_t n, std::vector<std::string> names = {}) {
        return PeekResult{Kind::readOn, std::move(names), n};
    }
    static PeekResult giveUp() { return PeekResult{}; }
    static PeekResult unreadable(std::vector<std::string> names = {}) {
        return PeekResult{Kind::unreadable, std::move(names), 0};
    }

    friend bool operator==(const PeekResult&, const PeekResult&) = default;
};

}  // namespace kestrand
