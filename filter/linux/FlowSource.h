#pragma once
// Who opened a flow, as the lookup of its local socket found it: the
// account that owns the socket (whose subscribers may hear of its drops)
// and the program that holds it (named in the log and the report). Either
// may be missing: a socket that is gone, closing or held by no readable
// process.

#include <sys/types.h>

#include <optional>
#include <string>

namespace kestrand {

struct FlowSource {
    std::optional<std::string> executable;
    std::optional<uid_t> user;

    friend bool operator==(const FlowSource&, const FlowSource&) = default;
};

}  // namespace kestrand
