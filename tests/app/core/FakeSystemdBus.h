#pragma once
// A dbus-daemon of the test's own, and a stand-in for systemd's manager on
// it that answers as org.freedesktop.systemd1 does for the calls the app
// makes, and that fails and hangs as systemd can.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrand::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isReady() const { return ready_; }
    QString address() const { return QString::fromStdString(address_); }

private:
    std::filesystem::path folder_;
    std::string address_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

class FakeSystemd : public QDBusVirtualObject {
public:
    // What a start does: the unit comes up; the job fails and the unit
    // stays down; the job ends "done" but the unit never becomes active;
    // or no answer at all.
    enum class Start { runs, jobFails, neverRuns, hangs };

    explicit FakeSystemd(QDBusConnection bus) : bus_(std::move(bus)) {}

    std::map<QString, QString> fileStates;    // unit -> "enabled", "disabled", ...
    std::map<QString, QString> activeStates;  // unit -> "active", "inactive"
    bool refuseAuthorisation = false;
    // As the package's polkit rule: starting is allowed, enabling and
    // restarting are not (no administrator answered).
    bool refuseUnitFiles = false;
    bool refuseRestart = false;
    Start start = Start::runs;
    // GetUnitFileState never answers; or only the next this many calls.
    bool hangReads = false;
    int readsToHang = 0;
    // Runs when a start or restart brings a unit up, before the job ends.
    std::function<void(const QString& unit)> onStarted;

    std::vector<QString> calls;
    // Of the calls that change something, in order: member and whether it
    // allowed interactive authorisation.
    std::vector<std::pair<QString, bool>> changes;
    int subscriptions = 0;

    std::size_t countOf(const QString& member) const;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // The unit's PropertiesChanged, as systemd sends it to subscribers.
    void announce(const QString& unit);

private:
    void endJob(const QString& job, const QString& unit, const QString& result);
    QString unitOfPath(const QString& path) const;

    QDBusConnection bus_;
    int nextJob_ = 1;
    std::vector<QDBusMessage> unanswered_;
};

}  // namespace kestrand::test
