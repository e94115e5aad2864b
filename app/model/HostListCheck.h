#pragma once
// The rules a shipped host list must keep, checked at build time: the app
// reads these files without trimming or checking, so every line must
// already be one bare, valid host in the form that reading typed
// addresses gives.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

class HostListCheck {
public:
    struct Problem {
        std::size_t line = 0;  // 1-based; 0 for the file as a whole
        std::string reason;

        friend bool operator==(const Problem&, const Problem&) = default;
    };

    // Every problem of the file's text, in line order; none for a good file.
    static std::vector<Problem> check(std::string_view text);
};

}  // namespace kestrand
