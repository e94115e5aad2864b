#pragma once
// The few calls the app makes to systemd's manager over D-Bus
// (org.freedesktop.systemd1): a unit file's state, a unit's active state,
// enabling and starting a unit, restarting it, and watching a unit's
// PropertiesChanged signal. Every call is asynchronous, callbacks run on
// the main thread, and every call ends: with the answer, an error or a
// time-out, also on a bus that is not connected. A start or restart ends
// when systemd has finished its job (JobRemoved), not when it accepted it.
//
// Errors carry a sentence of Kestrand's own as their message (what a
// screen may show) and systemd's or D-Bus's text as their details (for the
// log and diagnostics only).

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/core/PlatformError.h"

class QTimer;

namespace kestrand {

class SystemdManager : public QObject {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.systemd1";
    static constexpr const char* path = "/org/freedesktop/systemd1";
    static constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";
    static constexpr const char* unitInterface = "org.freedesktop.systemd1.Unit";
    // The domain of a start or restart job that did not end in "done".
    static constexpr const char* jobFailedDomain = "studio.velno.Kestrand.systemd.JobFailed";

    explicit SystemdManager(QDBusConnection bus, QObject* parent = nullptr);

    // How long a call that lets the desktop's agent ask may wait for the
    // administrator; how long any other call may wait; how long a start or
    // restart job may take before the app stops waiting for it (the unit's
    // state then tells what became of it).
    int interactiveTimeoutMs = 5 * 60 * 1000;
    int plainTimeoutMs = 25 * 1000;
    int jobTimeoutMs = 90 * 1000;

    using TextResult = std::variant<QString, PlatformError>;
    using Done = std::function<void(std::optional<PlatformError>)>;

    // "enabled", "disabled", "static", ... of the unit's file.
    void unitFileState(const QString& unit, std::function<void(TextResult)> done);
    // "active", "inactive", "failed", ... of the loaded unit.
    void activeState(const QString& unit, std::function<void(TextResult)> done);
    // EnableUnitFiles unless the unit is enabled already, then StartUnit in
    // "replace" mode unless the unit is active; the first error ends it.
    // Only a unit whose file state was read and is not enabled is enabled: a
    // read that timed out is made once more, and a read that fails ends it.
    // `interactive` lets the desktop's polkit agent ask.
    void enableAndStart(const QString& unit, bool interactive, Done done);
    // RestartUnit in "replace" mode, with interactive authorisation.
    void restart(const QString& unit, Done done);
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
    // No service manager answers: no system bus, or a bus on which nobody
    // owns (or can be started as) org.freedesktop.systemd1.
    static bool isNoServiceManager(const PlatformError& error);
    // The manager did not answer in time (it may well answer the next
    // call): nothing is known about the unit from this call.
    static bool isTransientFailure(const PlatformError& error);
    // Unit-file states that start the unit at boot.
    static bool isEnabledState(const QString& state);

private slots:
    void unitPropertiesChanged(const QDBusMessage& message);
    void jobRemovedSignal(const QDBusMessage& message);

private:
    struct JobWait;

    void enableAndStartAfterRead(const QString& unit, bool interactive, TextResult state, bool readAgain, Done done);
    void start(const QString& unit, bool interactive, Done done);
    void runJob(const QString& method, const QString& unit, bool interactive, Done done);
    void waitForJob(const QString& job, Done done);
    void jobEnded(const QString& job, const QString& result);
    void finishJob(const std::shared_ptr<JobWait>& waiting, std::optional<PlatformError> error);
    void subscribe();
    void send(QDBusMessage message, int timeoutMs, std::function<void(const QDBusMessage&)> done);
    void callManager(const QString& method, const QVariantList& arguments, bool interactive,
                     std::function<void(std::variant<QVariantList, PlatformError>)> done);

    QDBusConnection bus_;
    bool subscribed_ = false;
    std::vector<std::pair<QString, std::function<void()>>> watchers_;
    std::vector<std::shared_ptr<JobWait>> jobWaits_;
    // Jobs that ended before their start's reply was read: path -> result.
    std::map<QString, QString> endedJobs_;
};

}  // namespace kestrand
