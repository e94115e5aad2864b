/*
 * Logs the failed condition, repeats it on stderr even when the log record went to the journal,
 * then aborts the process.
 */
#include "platform/Precondition.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Log.h"

namespace kestrand {

void preconditionFailed(std::string_view what) {
    const std::string text = fmt::format("A precondition fails: {}. The process stops.", what);
    Log("daemon").error("{}", text);
    Log::flush();
    std::fputs((text + "\n").c_str(), stderr);
    std::abort();
}

}  // namespace kestrand
