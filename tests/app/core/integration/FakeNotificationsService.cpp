/*
 * Records notifications for the tests that run a server on a private bus, and passes each one on
 * to the handler if one is set.
 */
#include "FakeNotificationsService.h"

namespace kestrand::test {

uint FakeNotificationsService::Notify(const QString& appName, uint, const QString&, const QString& summary,
                                      const QString& body, const QStringList&, const QVariantMap& hints, int) {
    calls.push_back({appName, summary, body, hints});
    if (onCall) onCall(calls.back());
    // The count serves as the notification's ID: 1, 2, 3, so not 0.
    return static_cast<uint>(calls.size());
}

QString FakeNotificationsService::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("Kestrand tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

}  // namespace kestrand::test
