#pragma once
// The desktop's notification server. The Linux form is
// DBusNotificationServer (org.freedesktop.Notifications); tests use a fake.

#include <functional>
#include <string>

namespace kestrand {

class NotificationServer {
public:
    virtual ~NotificationServer() = default;
    // A server owns the bus name now.
    virtual bool isAvailable() const = 0;
    // Called on the main thread whenever isAvailable may have changed.
    virtual void setAvailabilityHandler(std::function<void()> changed) = 0;
    // Shows one notification with the default sound; the body is plain
    // text (the server escapes it when it reads markup).
    virtual void show(const std::string& title, const std::string& body) = 0;
};

}  // namespace kestrand
