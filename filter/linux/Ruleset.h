#pragma once
// The packet rules that send flows to the filter's queue and act on its
// marks. install() first removes what an earlier run may have left; both
// calls return the reason of a failure, else nothing. fault() says what is
// not as install() left it (rules removed or moved behind the filter's
// back, or the rules that cannot be read), else nothing.

#include <optional>
#include <string>

namespace kestrand {

class Ruleset {
public:
    virtual ~Ruleset() = default;
    virtual std::optional<std::string> install() = 0;
    virtual std::optional<std::string> remove() = 0;
    virtual std::optional<std::string> fault() = 0;
};

}  // namespace kestrand
