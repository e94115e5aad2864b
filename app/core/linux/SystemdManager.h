#pragma once
// The few calls the app makes to systemd's manager over D-Bus
// (org.freedesktop.systemd1): a unit file's state, a unit's active state,
// enabling and starting a unit with interactive authorisation allowed (so
// that the desktop's polkit agent asks for an administrator's password),
// and watching a unit's PropertiesChanged signal. Every call is
// asynchronous; callbacks run on the main thread.

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

#include "app/core/PlatformError.h"

namespace kestrand {

class SystemdManager : public QObject {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.systemd1";
    static constexpr const char* path = "/org/freedesktop/systemd1";
    static constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";
    static constexpr const char* unitInterface = "org.freedesktop.systemd1.Unit";

    // How long an interactive call may wait for the administrator.
    static constexpr int interactiveTimeoutMs = 5 * 60 * 1000;
    static constexpr int plainTimeoutMs = 25 * 1000;

    explicit SystemdManager(QDBusConnection bus, QObject* parent = nullptr);

    using TextResult = std::variant<QString, PlatformError>;

    // "enabled", "disabled", "static", ... of the unit's file.
    void unitFileState(const QString& unit, std::function<void(TextResult)> done);
    // "active", "inactive", "failed", ... of the loaded unit.
    void activeState(const QString& unit, std::function<void(TextResult)> done);
    // EnableUnitFiles unless the unit is enabled already, then StartUnit in
    // "replace" mode; the first error ends it.
    void enableAndStart(const QString& unit, std::function<void(std::optional<PlatformError>)> done);
    // Subscribes to the manager's signals and calls `changed` on every
    // PropertiesChanged of the unit's object.
    void watchUnit(const QString& unit, std::function<void()> changed);

    // The unit's object path: /org/freedesktop/systemd1/unit/ and the name
    // with every byte other than [A-Za-z0-9] (and a leading digit) written
    // as _xx.
    static QString unitPath(const QString& unit);
    static PlatformError errorOf(const QDBusError& error);
    static bool isMissingUnit(const PlatformError& error);
    static bool isAuthorisationRefusal(const PlatformError& error);
    // Unit-file states that start the unit at boot.
    static bool isEnabledState(const QString& state);

private slots:
    void unitPropertiesChanged(const QDBusMessage& message);

private:
    void start(const QString& unit, std::function<void(std::optional<PlatformError>)> done);
    void callManager(const QString& method, const QVariantList& arguments, bool interactive,
                     std::function<void(std::variant<QVariantList, PlatformError>)> done);

    QDBusConnection bus_;
    std::vector<std::pair<QString, std::function<void()>>> watchers_;
};

}  // namespace kestrand
