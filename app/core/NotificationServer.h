#pragma once
// The desktop's notification server. The Linux form is
// DBusNotificationServer (org.freedesktop.Notifications); tests use a fake.

#include <functional>
#include <string>

namespace kestrand {

class NotificationServer {
public:
    virtual ~NotificationServer() = default;
    // A server owns the bus name now, or the bus starts one on demand.
    virtual bool isAvailable() const = 0;
    // Whether isAvailable has been found out yet (the bus answers later
    // than the app starts); until then nothing should be concluded from it.
    virtual bool isKnown() const { return true; }
    // Called on the main thread whenever isAvailable or isKnown may have
    // changed.
    virtual void setAvailabilityHandler(std::function<void()> changed) = 0;
    // Shows one notification with the default sound; the body is plain
    // text (the server escapes it when it reads markup).
    virtual void show(const std::string& title, const std::string& body) = 0;
};

}  // namespace kestrand
