/*
 * Builds one line such as Domain=x Code=5 "text" (more), without the brackets when `details` is
 * empty.
 */
#include "app/core/PlatformError.h"

namespace kestrand {

std::string PlatformError::fullDescription() const {
    std::string text = "Domain=" + domain + " Code=" + std::to_string(code) + " \"" + message + "\"";
    if (!details.empty()) text += " (" + details + ")";
    return text;
}

}  // namespace kestrand
