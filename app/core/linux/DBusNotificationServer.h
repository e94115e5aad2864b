#pragma once
// The desktop's notification server over org.freedesktop.Notifications.
// Follows who owns the name; reads the server's capabilities once per
// owner and escapes bodies for a server that reads markup. Every bus call
// is asynchronous, so the main thread never waits for the bus.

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

    bool isAvailable() const override { return available_; }
    void setAvailabilityHandler(std::function<void()> changed) override { changed_ = std::move(changed); }
    void show(const std::string& title, const std::string& body) override;

    // &, < and > as entities, for a server that reads body markup.
    static std::string escapedMarkup(const std::string& text);

private:
    void ownerChanged(const QString& owner);
    void readCapabilities();
    void send(const std::string& title, const std::string& body);

    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool available_ = false;
    std::optional<bool> markup_;  // none until the server said
    bool askingCapabilities_ = false;
    std::vector<std::pair<std::string, std::string>> waiting_;
    std::function<void()> changed_;
};

}  // namespace kestrand
