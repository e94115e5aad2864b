#pragma once
// The Schedules screen's commands for the gallery and the Quick Tests, set
// from QML (import Kestrand.Fixtures). Declared before the screen in a
// file, it installs itself, fixes the clock and the time zone, and records
// what the screen sends; the test answers each command with reply().
//
//   ScheduleFixture {
//       now: "2026-12-14T10:00:00"; zone: "Europe/Berlin"
//       schedules: [{ name: "Work", days: [1,2,3,4,5], ranges: [[540, 1020]], hard: true, isOn: true, lists: [0] }]
//   }

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <functional>

#include "app/ui/schedules/logic/ScheduleCommands.h"

namespace kestrand::ui::testing {

class ScheduleFixture : public QObject, public ScheduleCommands {
    Q_OBJECT
    Q_PROPERTY(bool hasPlan READ hasPlanValue WRITE setHasPlan NOTIFY changed)
    // Each {name, days: [1...7], ranges: [[start, end]...], hard, isOn,
    // lists: [index into the three built-in lists]}.
    Q_PROPERTY(QVariantList schedules READ scheduleValues WRITE setScheduleValues NOTIFY changed)
    // Names of the user's own lists after the three built-in ones (indexes
    // 3, 4, ... of a schedule's lists); set before the schedules.
    Q_PROPERTY(QStringList ownLists READ ownLists WRITE setOwnLists NOTIFY changed)
    Q_PROPERTY(QString now READ nowText WRITE setNowText NOTIFY changed)
    Q_PROPERTY(QString zone READ zone WRITE setZone NOTIFY changed)
    // "save Wind down", "delete <name>", "turn on <name>", "turn off <name>".
    Q_PROPERTY(QStringList sent READ sent NOTIFY changed)
    Q_PROPERTY(QString questionTitle READ questionTitle NOTIFY changed)
    Q_PROPERTY(int pendingReplies READ pendingReplies NOTIFY changed)
    Q_PROPERTY(QString openedList READ openedList NOTIFY changed)

public:
    explicit ScheduleFixture(QObject* parent = nullptr);
    ~ScheduleFixture() override;

    bool hasPlanValue() const { return plan_; }
    void setHasPlan(bool plan);
    QVariantList scheduleValues() const { return values_; }
    void setScheduleValues(const QVariantList& values);
    QStringList ownLists() const { return ownListNames_; }
    void setOwnLists(const QStringList& names);
    QString nowText() const { return nowText_; }
    void setNowText(const QString& text);
    QString zone() const { return zone_; }
    void setZone(const QString& zone);
    QStringList sent() const { return sent_; }
    QString questionTitle() const { return questionTitle_; }
    int pendingReplies() const { return static_cast<int>(replies_.size()); }
    QString openedList() const { return openedList_; }

    // The service answers the oldest command; an accepted save or delete
    // changes the saved schedules as the service would.
    Q_INVOKABLE void reply(bool accepted);
    // The two ways out of the confirmation dialog.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    // The lock word ("soft", "hard") of the saved schedule of that name,
    // "" when none is saved.
    Q_INVOKABLE QString savedLock(const QString& name) const;

    bool hasPlan() const override { return plan_; }
    std::vector<Schedule> schedules() const override { return schedules_; }
    std::vector<SiteList> lists() const override;
    std::optional<Date> lockedUntil(const Schedule& schedule, Date at) const override;
    void saveSchedule(const Schedule& schedule, std::function<void(bool)> done) override;
    void deleteSchedule(const Uuid& id, std::function<void(bool)> done) override;
    void setSchedule(const Schedule& schedule, bool on, std::function<void()> done) override;
    void askConfirmation(const ConfirmationText& text, std::function<void()> action) override;
    void openList(const Uuid& id) override;

signals:
    void changed();

private:
    void touched();

    bool plan_ = true;
    QVariantList values_;
    std::vector<Schedule> schedules_;
    QStringList ownListNames_;
    std::vector<SiteList> ownLists_;
    QString nowText_;
    QString zone_ = QStringLiteral("Europe/Berlin");
    QStringList sent_;
    QString questionTitle_;
    std::function<void()> questionAction_;
    std::deque<std::function<void(bool)>> replies_;
    QString openedList_;
};

}  // namespace kestrand::ui::testing
