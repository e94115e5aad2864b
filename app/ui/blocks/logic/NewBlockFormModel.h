#pragma once
// Local state of the new-block form: the ticked lists, the lock and the
// duration, with the summary, the hint and the start rules drawn from them.
// The start button's enabled state and the start itself both use the
// chosen ids that still name a list.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "app/model/SiteList.h"

namespace kestrand {

class NewBlockFormModel : public QObject {
    Q_OBJECT
    // The app state's lists (K.AppState.lists).
    Q_PROPERTY(QVariantList lists READ listValues WRITE setListValues NOTIFY changed)
    Q_PROPERTY(QStringList chosen READ chosen NOTIFY changed)
    Q_PROPERTY(QString lock READ lock WRITE setLock NOTIFY changed)
    Q_PROPERTY(QVariantMap duration READ duration WRITE setDuration NOTIFY changed)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(QString durationHint READ durationHint NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(bool isEditingDuration READ isEditingDuration WRITE setEditingDuration NOTIFY changed)
    Q_PROPERTY(bool isShowingDialog READ isShowingDialog WRITE setShowingDialog NOTIFY changed)
    Q_PROPERTY(bool startsOnReturn READ startsOnReturn NOTIFY changed)

public:
    explicit NewBlockFormModel(QObject* parent = nullptr);

    // The app state's lists, in their order.
    void setLists(std::vector<SiteList> lists);
    QVariantList listValues() const { return listValues_; }
    void setListValues(const QVariantList& values);

    QStringList chosen() const;
    Q_INVOKABLE bool isChosen(const QString& listID) const { return chosen_.contains(listID); }
    Q_INVOKABLE void toggle(const QString& listID);
    // The chosen ids that name a list, in the lists' order.
    Q_INVOKABLE QStringList chosenListIDs() const;

    QString lock() const { return lock_; }
    void setLock(const QString& lock);
    QVariantMap duration() const { return duration_; }
    void setDuration(const QVariantMap& duration);
    bool isEditingDuration() const { return isEditingDuration_; }
    void setEditingDuration(bool editing);
    bool isShowingDialog() const { return isShowingDialog_; }
    void setShowingDialog(bool showing);

    QString summaryText() const;
    QString durationHint() const;
    bool canStart() const;
    bool startsOnReturn() const;

    // The start button: sends startWanted with the chosen ids, the lock and
    // the duration; nothing when no chosen id names a list.
    Q_INVOKABLE bool requestStart();

Q_SIGNALS:
    void changed();
    void startWanted(const QStringList& listIDs, const QString& lock, const QVariantMap& duration);

private:
    std::vector<SiteList> lists_;
    QVariantList listValues_;
    QSet<QString> chosen_;
    QString lock_ = QStringLiteral("soft");
    QVariantMap duration_;
    bool isEditingDuration_ = false;
    bool isShowingDialog_ = false;
};

}  // namespace kestrand
