#pragma once
// The desktop's notification server over org.freedesktop.Notifications.
// A server is there when it owns the name or when the bus can start one on
// demand (an activatable name, as several desktops install it): the first
// notification then starts it. Follows who owns the name; reads the
// server's capabilities once per owner and escapes bodies for a server
// that reads markup. Every bus call is asynchronous, so the main thread
// never waits for the bus; on a bus that is not connected the server is
// known to be absent at once.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/NotificationServer.h"

class QDBusServiceWatcher;

namespace kestrand {

class DBusNotificationServer : public QObject, public NotificationServer {
    Q_OBJECT

public:
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";

    explicit DBusNotificationServer(QDBusConnection bus, QObject* parent = nullptr);
    ~DBusNotificationServer() override;

    bool isAvailable() const override { return hasOwner_ || activatable_; }
    bool isKnown() const override { return ownerKnown_ && activatableKnown_; }
    void setAvailabilityHandler(std::function<void()> changed) override { changed_ = std::move(changed); }
    void show(const std::string& title, const std::string& body) override;

    // &, < and > as entities, for a server that reads body markup.
    static std::string escapedMarkup(const std::string& text);

private:
    void ownerChanged(const QString& owner);
    void readActivatableNames();
    // Tells the handler when presence or knowledge changed.
    void settle();
    void readCapabilities();
    void send(const std::string& title, const std::string& body);

    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool hasOwner_ = false;
    bool activatable_ = false;
    bool ownerKnown_ = false;
    bool activatableKnown_ = false;
    // What the handler was last told about.
    bool toldAvailable_ = false;
    bool toldKnown_ = false;
    std::optional<bool> markup_;  // none until the server said
    bool askingCapabilities_ = false;
    std::vector<std::pair<std::string, std::string>> waiting_;
    std::function<void()> changed_;
};

}  // namespace kestrand
