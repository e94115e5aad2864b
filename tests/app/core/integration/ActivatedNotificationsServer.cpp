// A notification server that a private bus starts on demand: it takes the
// name org.freedesktop.Notifications on the bus that started it and writes
// each notification to the file named by its one argument, a line of
// summary, a tab and body. It ends with its bus, or after 20 s at most.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTimer>

#include "FakeNotificationsService.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    const QString record = QString::fromLocal8Bit(argv[1]);
    const QString starter = qEnvironmentVariable("DBUS_STARTER_ADDRESS");
    QDBusConnection bus = starter.isEmpty() ? QDBusConnection::sessionBus()
                                            : QDBusConnection::connectToBus(starter, QStringLiteral("starter"));
    if (!bus.isConnected()) return 3;
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                QStringLiteral("Disconnected"), &app, SLOT(quit()));
    kestrand::test::FakeNotificationsService service;
    service.onCall = [record](const kestrand::test::FakeNotificationsService::Call& call) {
        QFile file(record);
        if (!file.open(QIODevice::Append)) return;
        file.write((call.summary + QLatin1Char('\t') + call.body + QLatin1Char('\n')).toUtf8());
    };
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots)) {
        return 4;
    }
    if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) return 5;
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    return app.exec();
}
