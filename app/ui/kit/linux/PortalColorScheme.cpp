/*
 * Asks the portal for the colour scheme and listens for later changes without blocking the caller.
 * The reply and the signal both go through schemeFrom, which strips the D-Bus variants, and a
 * number found there goes out through changed(). After an error, or for a value that is no number,
 * nothing is emitted.
 */
#include "app/ui/kit/linux/PortalColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDebug>

namespace kestrand::ui {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Read() wraps the value in one variant more than the signal does; unwrap
// until a number shows. Anything else is no answer.
std::optional<unsigned> schemeFrom(QVariant value) {
    // A reply holding variant(variant(1)) takes two rounds to reach 1, while the signal's value,
    // already opened by settingChanged, comes in as plain 1 and takes none. Past three rounds a
    // value still wrapped fails the number conversion below.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const unsigned scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return scheme;
}

}  // namespace

void PortalColorScheme::start() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo("The app has no session bus, so it follows no desktop colour scheme.");
        return;
    }
    // Subscribed before the read is sent, so that a change between the two is not missed.
    bus.connect(service, path, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    auto call = QDBusMessage::createMethodCall(service, path, settingsInterface, QStringLiteral("Read"));
    call << appearanceNamespace << colorSchemeKey;
    // The call gives up after 2000 ms; the watcher is a child of this object and goes with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            qInfo("The desktop portal gives no colour scheme: %s", qPrintable(reply.error().message()));
            return;
        }
        if (auto scheme = schemeFrom(QVariant::fromValue(reply.value()))) emit changed(*scheme);
    });
}

void PortalColorScheme::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    // The signal reports other settings of the portal too.
    if (nameSpace != appearanceNamespace || key != colorSchemeKey) return;
    if (auto scheme = schemeFrom(value.variant())) emit changed(*scheme);
}

}  // namespace kestrand::ui
