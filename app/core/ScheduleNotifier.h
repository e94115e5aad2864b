#pragma once
// Tells the user when a switched-on schedule starts and ends. It keeps one
// pending request for each start and end of a blocking window within the
// next 7 days, each repeating weekly at its weekday, hour and minute, and
// rebuilds the set when the schedules or the list names change, when the
// user switches the feature, and when the clock or the time zone changes.
//
// On Linux the desktop keeps no pending requests for an app, so the app's
// own PendingNotifications fires them from a wall-clock timer, over the
// org.freedesktop.Notifications server. Notifications count as allowed
// while a server owns that name or the bus can start one.
// Main thread only.

#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/NotificationRequest.h"
#include "app/core/PendingNotifications.h"
#include "app/core/PlanFollowers.h"
#include "app/model/Schedule.h"
#include "app/model/SiteList.h"
#include "plan/WeeklyTimes.h"
#include "platform/Calendar.h"
#include "platform/Log.h"

class QSettings;

namespace kestrand {

class NotificationServer;
class WallClockTimer;

class ScheduleNotifier : public QObject, public ScheduleUpdates {
    Q_OBJECT
    Q_PROPERTY(bool isOn READ isOn WRITE setOn NOTIFY isOnChanged)
    Q_PROPERTY(bool isAllowed READ isAllowed NOTIFY isAllowedChanged)

public:
    enum class Edge { start, end };

    static constexpr const char* isOnKey = "notifiesAboutSchedules";
    static constexpr std::size_t mostRequests = 64;
    static constexpr double lookAhead = 604800.0;  // 7 days

    struct Services {
        NotificationServer* server = nullptr;
        WallClockTimer* timer = nullptr;
        PendingNotifications::Clock clock;
        QSettings* settings = nullptr;  // none: the app's settings
    };

    explicit ScheduleNotifier(Services services, QObject* parent = nullptr);
    ~ScheduleNotifier() override;

    static ScheduleNotifier& shared();

    bool isOn() const { return isOn_; }
    void setOn(bool on);
    bool isAllowed() const { return isAllowed_; }
    const PendingNotifications& pending() const { return *pending_; }

    // Once: follows the server's presence and the clock.
    Q_INVOKABLE void start();
    // AppState's schedules and lists, after each plan and each list change.
    void update(const std::vector<Schedule>& schedules, const std::vector<SiteList>& lists) override;
    void reschedule();
    void requestPermission();
    void refreshPermission();
    // The desktop has no standard place for one app's notification
    // settings, so there is nothing to open.
    Q_INVOKABLE void openNotificationSettings() {}

    // Pure: the requests for the 7 days after now, earliest first, at most
    // 64; an identifier that a daylight-saving week yields twice keeps its
    // first occurrence.
    static std::vector<NotificationRequest> plannedRequests(Date now, const Calendar& calendar,
                                                            const std::vector<Schedule>& schedules,
                                                            const std::map<Uuid, std::string>& listNames);
    static NotificationRequest makeRequest(Edge edge, const Schedule& schedule, const Window& window,
                                           const Calendar& calendar, const std::map<Uuid, std::string>& listNames);

signals:
    void isOnChanged();
    void isAllowedChanged();

private:
    void replacePendingRequests(const std::vector<NotificationRequest>& requests);
    void setAllowed(bool allowed);
    QSettings& settings();

    Services services_;
    std::unique_ptr<QSettings> ownSettings_;
    std::unique_ptr<PendingNotifications> pending_;
    bool isOn_ = true;
    bool isAllowed_ = true;
    bool watchesClock_ = false;
    std::vector<Schedule> schedules_;
    std::map<Uuid, std::string> listNames_;
    Log log_{"notifications"};
};

}  // namespace kestrand
