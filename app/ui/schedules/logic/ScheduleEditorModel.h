#pragma once
// The schedule editor's view model: it holds the draft while the editor is
// open and turns every edit into a new draft; the texts, the week preview
// and the save rule follow at once. It saves and deletes nothing itself: it
// asks its screen through saveRequested and deleteRequested.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

#include "app/model/Schedule.h"
#include "app/model/SiteList.h"
#include "platform/Date.h"

namespace kestrand::ui {

class ScheduleEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString namePlaceholder READ namePlaceholder NOTIFY changed)
    Q_PROPERTY(QVariantList days READ days NOTIFY changed)
    Q_PROPERTY(QVariantList ranges READ ranges NOTIFY changed)
    Q_PROPERTY(bool canRemoveRange READ canRemoveRange NOTIFY changed)
    Q_PROPERTY(bool hard READ hard WRITE setHard NOTIFY changed)
    Q_PROPERTY(QStringList chosenListIDs READ chosenListIDs NOTIFY changed)
    // Changes only when the app's lists do, so that an edit does not rebuild
    // the list rows under the pointer or the keyboard focus.
    Q_PROPERTY(QVariantList lists READ lists NOTIFY listsChanged)
    Q_PROPERTY(bool isNew READ isNew NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY changed)
    Q_PROPERTY(QString lockNote READ lockNote NOTIFY changed)
    Q_PROPERTY(bool showsDelete READ showsDelete NOTIFY changed)
    Q_PROPERTY(QVariantList week READ week NOTIFY changed)
    Q_PROPERTY(QString weekSummary READ weekSummary NOTIFY changed)

public:
    ScheduleEditorModel(Schedule draft, bool isNew, QObject* parent = nullptr);

    const Schedule& draft() const { return draft_; }
    // The app's list order, which the chosen lists follow.
    void setListOrder(std::vector<Uuid> order) { listOrder_ = std::move(order); }
    // The app's lists to choose from; their order is the list order.
    void setLists(std::vector<SiteList> lists);
    // The saved schedule's running hard lock at the screen's last minute,
    // and that minute; none while no hard range of it runs.
    void setLock(std::optional<Date> lockedUntil, Date now);
    void setIsNew(bool isNew);

    QString name() const;
    void setName(const QString& name);
    QString namePlaceholder() const;
    QVariantList days() const;
    QVariantList ranges() const;
    bool canRemoveRange() const;
    bool hard() const { return draft_.lock.isHard(); }
    void setHard(bool hard);
    QStringList chosenListIDs() const;
    // The lists to choose from (qtvalues::listFace), in the app's order.
    QVariantList lists() const;
    bool isNew() const { return isNew_; }
    bool canSave() const;
    QString saveTitle() const;
    QString lockNote() const;
    bool showsDelete() const { return !isNew_ && !lockedUntil_; }
    QVariantList week() const;
    QString weekSummary() const;

    // day: 1 = Monday ... 7 = Sunday.
    Q_INVOKABLE void toggleDay(int day);
    Q_INVOKABLE void addTimeRange();
    Q_INVOKABLE void removeTimeRange(const QString& rangeID);
    Q_INVOKABLE void setRangeStart(const QString& rangeID, int minutes);
    Q_INVOKABLE void setRangeEnd(const QString& rangeID, int minutes);
    Q_INVOKABLE void setListChosen(const QString& listID, bool chosen);
    Q_INVOKABLE void save();
    Q_INVOKABLE void requestDelete();

signals:
    void changed();
    void listsChanged();
    void saveRequested();
    void deleteRequested();

private:
    void edited();
    TimeRange* range(const QString& rangeID);

    Schedule draft_;
    bool isNew_ = true;
    std::vector<Uuid> listOrder_;
    std::vector<SiteList> lists_;
    std::optional<Date> lockedUntil_;
    Date now_;
};

}  // namespace kestrand::ui
