#include "app/core/linux/SystemdManager.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace kestrand {

using ManagerResult = std::variant<QVariantList, PlatformError>;

SystemdManager::SystemdManager(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

QString SystemdManager::unitPath(const QString& unit) {
    QString escaped;
    const QByteArray bytes = unit.toUtf8();
    for (int i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9' && i > 0);
        if (plain) {
            escaped += QChar(c);
        } else {
            escaped += QStringLiteral("_%1").arg(c, 2, 16, QChar('0'));
        }
    }
    if (escaped.isEmpty()) escaped = QStringLiteral("_");
    return QStringLiteral("/org/freedesktop/systemd1/unit/") + escaped;
}

PlatformError SystemdManager::errorOf(const QDBusError& error) {
    return PlatformError{error.name().toStdString(), static_cast<int>(error.type()), error.message().toStdString(), {}};
}

bool SystemdManager::isMissingUnit(const PlatformError& error) {
    return error.domain == "org.freedesktop.systemd1.NoSuchUnit" ||
           error.domain == "org.freedesktop.DBus.Error.FileNotFound";
}

bool SystemdManager::isAuthorisationRefusal(const PlatformError& error) {
    return error.domain == "org.freedesktop.DBus.Error.AccessDenied" ||
           error.domain == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" ||
           error.domain == "org.freedesktop.DBus.Error.AuthFailed";
}

void SystemdManager::callManager(const QString& method, const QVariantList& arguments, bool interactive,
                                 std::function<void(std::variant<QVariantList, PlatformError>)> done) {
    auto message = QDBusMessage::createMethodCall(service, path, managerInterface, method);
    message.setArguments(arguments);
    message.setInteractiveAuthorizationAllowed(interactive);
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(message, interactive ? interactiveTimeoutMs : plainTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) return done(errorOf(QDBusError(reply)));
        done(reply.arguments());
    });
}

void SystemdManager::unitFileState(const QString& unit, std::function<void(TextResult)> done) {
    callManager(QStringLiteral("GetUnitFileState"), {unit}, false, [done = std::move(done)](ManagerResult result) {
        if (auto* error = std::get_if<PlatformError>(&result)) return done(std::move(*error));
        const auto& values = std::get<QVariantList>(result);
        done(values.isEmpty() ? QString() : values.first().toString());
    });
}

void SystemdManager::activeState(const QString& unit, std::function<void(TextResult)> done) {
    callManager(QStringLiteral("LoadUnit"), {unit}, false, [this, done = std::move(done)](ManagerResult result) mutable {
        if (auto* error = std::get_if<PlatformError>(&result)) return done(std::move(*error));
        const auto& values = std::get<QVariantList>(result);
        const QString unitObject = values.isEmpty() ? QString() : values.first().value<QDBusObjectPath>().path();
        auto message = QDBusMessage::createMethodCall(service, unitObject, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
        message.setArguments({QString::fromLatin1(unitInterface), QStringLiteral("ActiveState")});
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, plainTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() == QDBusMessage::ErrorMessage) return done(errorOf(QDBusError(reply)));
            const auto values = reply.arguments();
            done(values.isEmpty() ? QString() : values.first().value<QDBusVariant>().variant().toString());
        });
    });
}

void SystemdManager::enableAndStart(const QString& unit, std::function<void(std::optional<PlatformError>)> done) {
    // An enabled unit is only started: the package's polkit rule lets the
    // person at the machine start Kestrand's units, while enabling unit
    // files stays with an administrator (systemd does not say which unit
    // an enable is for), so asking for it again would ask for a password.
    unitFileState(unit, [self = QPointer<SystemdManager>(this), unit, done = std::move(done)](TextResult state) mutable {
        if (!self) return;
        const auto* word = std::get_if<QString>(&state);
        if (word && isEnabledState(*word)) return self->start(unit, std::move(done));
        const QVariantList enableArguments{QStringList{unit}, false, false};
        self->callManager(QStringLiteral("EnableUnitFiles"), enableArguments, true,
                          [self, unit, done = std::move(done)](ManagerResult result) mutable {
                              if (auto* error = std::get_if<PlatformError>(&result)) return done(std::move(*error));
                              if (!self) return;
                              self->start(unit, std::move(done));
                          });
    });
}

void SystemdManager::start(const QString& unit, std::function<void(std::optional<PlatformError>)> done) {
    callManager(QStringLiteral("StartUnit"), {unit, QStringLiteral("replace")}, true,
                [done = std::move(done)](ManagerResult started) {
                    if (auto* error = std::get_if<PlatformError>(&started)) return done(*error);
                    done(std::nullopt);
                });
}

bool SystemdManager::isEnabledState(const QString& state) {
    return state == QStringLiteral("enabled") || state == QStringLiteral("enabled-runtime");
}

void SystemdManager::watchUnit(const QString& unit, std::function<void()> changed) {
    // systemd sends unit signals only while some client has subscribed.
    callManager(QStringLiteral("Subscribe"), {}, false, [](ManagerResult) {});
    const QString unitObject = unitPath(unit);
    const bool first = std::none_of(watchers_.begin(), watchers_.end(), [&](const auto& w) { return w.first == unitObject; });
    watchers_.emplace_back(unitObject, std::move(changed));
    if (first) {
        bus_.connect(service, unitObject, QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("PropertiesChanged"), this, SLOT(unitPropertiesChanged(QDBusMessage)));
    }
}

void SystemdManager::unitPropertiesChanged(const QDBusMessage& message) {
    for (const auto& [unitObject, watcher] : watchers_) {
        if (unitObject == message.path()) watcher();
    }
}

}  // namespace kestrand
