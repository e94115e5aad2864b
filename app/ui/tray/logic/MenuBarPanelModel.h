#pragma once
// What the tray panel draws at one moment. The panel sets `now` every
// second and hands in the plan, the lists and the statuses whenever they
// change; every text is computed from them anew.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <vector>

#include "app/model/Block.h"
#include "app/model/Schedule.h"
#include "app/model/SiteList.h"
#include "app/ui/tray/logic/MenuBarPanelLogic.h"

namespace kestrand {

class MenuBarPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime now READ now WRITE setNow NOTIFY changed)
    // From the app state: whether a plan is known, its blocks and schedules
    // and the lists; the status words of the filter and the service and the
    // verdict on the filter ("enforcing", ...).
    Q_PROPERTY(bool hasPlan READ hasPlan WRITE setHasPlan NOTIFY changed)
    Q_PROPERTY(QVariantList blocks READ blockValues WRITE setBlockValues NOTIFY changed)
    Q_PROPERTY(QVariantList schedules READ scheduleValues WRITE setScheduleValues NOTIFY changed)
    Q_PROPERTY(QVariantList lists READ listValues WRITE setListValues NOTIFY changed)
    Q_PROPERTY(QString filterStatus READ filterStatus WRITE setFilterStatus NOTIFY changed)
    Q_PROPERTY(QString serviceStatus READ serviceStatus WRITE setServiceStatus NOTIFY changed)
    Q_PROPERTY(QString filterHealth READ filterHealth WRITE setFilterHealth NOTIFY changed)
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(QString headerCount READ headerCount NOTIFY changed)
    Q_PROPERTY(bool headerIsOk READ headerIsOk NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyDetail READ emptyDetail NOTIFY changed)
    Q_PROPERTY(bool showsWarning READ showsWarning NOTIFY changed)
    Q_PROPERTY(QString warningText READ warningText NOTIFY changed)
    Q_PROPERTY(QString zone READ zone WRITE setZone NOTIFY changed)

public:
    using ServiceState = MenuBarPanelLogic::ServiceState;
    using FilterState = MenuBarPanelLogic::FilterState;

    explicit MenuBarPanelModel(QObject* parent = nullptr);

    // The plan's blocks and schedules; `hasPlan` false while the service
    // cannot report one.
    void setPlan(bool hasPlan, std::vector<Block> blocks, std::vector<Schedule> schedules);
    void setLists(std::vector<SiteList> lists);
    void setStatuses(FilterState filter, ServiceState service, FilterHealth health);

    bool hasPlan() const { return hasPlan_; }
    void setHasPlan(bool hasPlan);
    QVariantList blockValues() const { return blockValues_; }
    void setBlockValues(const QVariantList& values);
    QVariantList scheduleValues() const { return scheduleValues_; }
    void setScheduleValues(const QVariantList& values);
    QVariantList listValues() const { return listValues_; }
    void setListValues(const QVariantList& values);
    QString filterStatus() const;
    void setFilterStatus(const QString& word);
    QString serviceStatus() const;
    void setServiceStatus(const QString& word);
    QString filterHealth() const;
    void setFilterHealth(const QString& word);

    QDateTime now() const { return now_; }
    void setNow(const QDateTime& now);
    QString zone() const { return zone_; }
    void setZone(const QString& zone);

    // {id, title, remainingText, lockLine, lists: [{id, name, detail}]}
    QVariantList items() const;
    QString headerCount() const;
    bool headerIsOk() const;
    QString emptyTitle() const;
    QString emptyDetail() const;
    bool showsWarning() const;
    QString warningText() const;

Q_SIGNALS:
    void changed();

private:
    Calendar calendar() const;
    std::vector<MenuBarPanelLogic::ActiveItem> activeItems() const;

    QVariantList blockValues_;
    QVariantList scheduleValues_;
    QVariantList listValues_;
    bool hasPlan_ = false;
    std::vector<Block> blocks_;
    std::vector<Schedule> schedules_;
    std::vector<SiteList> lists_;
    FilterState filter_ = FilterState::unknown;
    ServiceState service_ = ServiceState::unknown;
    FilterHealth health_ = FilterHealth::unknown;
    QDateTime now_ = QDateTime::currentDateTimeUtc();
    QString zone_;
};

}  // namespace kestrand
