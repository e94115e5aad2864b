/*
 * Finds the app in front by reading two window properties from the X server and handing the
 * resulting process id to processes_. The connection, the root window and both atoms are obtained
 * together on the first query and kept for later ones; a connection found in error is replaced at
 * the next query. A step that yields nothing ends the query without an app.
 */
#include "app/core/linux/X11FrontmostApp.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace kestrand {

namespace {

struct FreeDeleter {
    // xcb allocates replies with malloc and leaves freeing them to the caller.
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // The 1 is only_if_exists: a name nobody has interned yet gives XCB_ATOM_NONE instead of a new
    // atom.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The first 32-bit value of a property; none when it is missing.
std::optional<std::uint32_t> cardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1), nullptr));
    // The request asks for one 32-bit unit, 4 bytes. A property of another type comes back without
    // a value, so the length test rejects it too.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

}  // namespace

X11FrontmostApp::X11FrontmostApp(BrowserProcesses processes) : processes_(std::move(processes)) {}

X11FrontmostApp::~X11FrontmostApp() { disconnect(); }

bool X11FrontmostApp::isWayland() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::string_view(type) == "wayland") return true;
    // A non-empty WAYLAND_DISPLAY decides even if XDG_SESSION_TYPE names another session type.
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

void X11FrontmostApp::disconnect() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
}

bool X11FrontmostApp::ensureConnection() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    disconnect();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    // xcb_connect does not return null on failure; it returns a connection in error, which still
    // has to be released.
    if (xcb_connection_has_error(connection_)) {
        disconnect();
        return false;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps to the screen that DISPLAY names: ":0.1" gives screenNumber 1, so one step.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        disconnect();
        return false;
    }
    root_ = screens.data->root;
    activeWindowAtom_ = atom(connection_, "_NET_ACTIVE_WINDOW");
    pidAtom_ = atom(connection_, "_NET_WM_PID");
    return true;
}

std::optional<AppIdentity> X11FrontmostApp::frontmostApp() {
    if (isWayland() || !ensureConnection()) return std::nullopt;
    if (activeWindowAtom_ == XCB_ATOM_NONE || pidAtom_ == XCB_ATOM_NONE) return std::nullopt;
    const auto window = cardinal(connection_, root_, activeWindowAtom_, XCB_ATOM_WINDOW);
    if (!window || *window == 0) return std::nullopt;
    const auto pid = cardinal(connection_, *window, pidAtom_, XCB_ATOM_CARDINAL);
    // A value above 0x7fffffff would turn negative as a pid_t.
    if (!pid || *pid == 0 || *pid > 0x7fffffffu) return std::nullopt;
    return processes_.identity(static_cast<pid_t>(*pid));
}

}  // namespace kestrand
