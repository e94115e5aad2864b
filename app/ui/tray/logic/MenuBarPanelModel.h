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
