#pragma once
// The app the user looks at: the fallback that names the browser of a drop
// whose source the filter could not tell. The Linux form reads the X11
// active window; on Wayland there is none.

#include <optional>
#include <string>

namespace kestrand {

struct AppIdentity {
    std::string executable;  // /proc/<pid>/exe, links resolved
    std::string flatpakID;   // empty unless the process runs in a Flatpak sandbox
};

class FrontmostApp {
public:
    virtual ~FrontmostApp() = default;
    virtual std::optional<AppIdentity> frontmostApp() = 0;
};

}  // namespace kestrand
