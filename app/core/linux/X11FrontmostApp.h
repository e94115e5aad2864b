#pragma once
// The frontmost app on an X11 desktop: the root window's
// _NET_ACTIVE_WINDOW, its _NET_WM_PID, and that process's executable (only
// a process of this user). Speaks X11 through libxcb, not through a GUI
// module. Wayland offers no such query to an app, so there it finds none.

#include "app/core/FrontmostApp.h"
#include "app/core/linux/BrowserProcesses.h"

struct xcb_connection_t;

namespace kestrand {

class X11FrontmostApp : public FrontmostApp {
public:
    explicit X11FrontmostApp(BrowserProcesses processes = BrowserProcesses());
    ~X11FrontmostApp() override;
    X11FrontmostApp(const X11FrontmostApp&) = delete;
    X11FrontmostApp& operator=(const X11FrontmostApp&) = delete;

    std::optional<AppIdentity> frontmostApp() override;

    // The session is Wayland (XDG_SESSION_TYPE or WAYLAND_DISPLAY).
    static bool isWayland();

private:
    bool ensureConnection();
    void disconnect();

    BrowserProcesses processes_;
    xcb_connection_t* connection_ = nullptr;
    unsigned root_ = 0;
    unsigned activeWindowAtom_ = 0;
    unsigned pidAtom_ = 0;
};

}  // namespace kestrand
