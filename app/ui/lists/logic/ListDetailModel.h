#pragma once
// Local state of the list detail: the rename, the search and the entry
// actions of one list. The model is bound to the list's id, not to a place
// in the lists: whatever the selection or the order of the lists does
// meanwhile, a rename or an entry action writes to the list the detail was
// opened for (listEdited carries that list).

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

#include "app/model/Block.h"
#include "app/model/SiteList.h"
#include "app/ui/lists/logic/ListValues.h"

namespace kestrand {

class ListDetailModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString listID READ listID WRITE setListID NOTIFY changed)
    // The app state's lists and blocks, and the moment the lock is judged at.
    Q_PROPERTY(QVariantList lists READ listValues WRITE setListValues NOTIFY changed)
    Q_PROPERTY(QVariantList blocks READ blockValues WRITE setBlockValues NOTIFY changed)
    // Setting it notifies only when the new moment locks or frees the list.
    Q_PROPERTY(QDateTime now READ now WRITE setNow NOTIFY changed)
    Q_PROPERTY(bool hasList READ hasList NOTIFY changed)
    Q_PROPERTY(QVariantMap list READ listValue NOTIFY changed)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY changed)
    Q_PROPERTY(QString lockNote READ lockNote NOTIFY changed)
    Q_PROPERTY(QString headerAction READ headerAction NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString madeByLine READ madeByLine NOTIFY changed)
    Q_PROPERTY(bool canRename READ canRename NOTIFY changed)
    Q_PROPERTY(bool isNamingList READ isNamingList NOTIFY changed)
    Q_PROPERTY(bool wantsNameFocus READ wantsNameFocus NOTIFY changed)
    Q_PROPERTY(QString draftName READ draftName WRITE setDraftName NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(QVariantList visibleSites READ visibleSites NOTIFY changed)
    Q_PROPERTY(QVariantList visibleApps READ visibleApps NOTIFY changed)
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY changed)

public:
    // The name of the running block that uses a list, or none.
    using LockQuery = std::function<std::optional<std::string>(const Uuid&)>;

    explicit ListDetailModel(QObject* parent = nullptr);

    QString listID() const;
    // Set once, when the detail is made for a list.
    void setListID(const QString& id);
    // The app state's lists; the detail shows the one with its id.
    void setLists(const std::vector<SiteList>& lists);
    void setLockQuery(LockQuery query);
    QVariantList listValues() const { return listValues_; }
    void setListValues(const QVariantList& values);
    // Locks by the running blocks at `now` (in place of a lock query).
    QVariantList blockValues() const { return blockValues_; }
    void setBlockValues(const QVariantList& values);
    QDateTime now() const { return now_; }
    void setNow(const QDateTime& now);

    bool hasList() const { return list_.has_value(); }
    QVariantMap listValue() const;
    bool isLocked() const { return lockingBlock().has_value(); }
    QString lockNote() const;
    QString headerAction() const;
    bool isEmpty() const;
    QString madeByLine() const;
    bool canRename() const;

    bool isNamingList() const { return isNamingList_; }
    bool wantsNameFocus() const { return wantsNameFocus_; }
    QString draftName() const { return draftName_; }
    void setDraftName(const QString& name);
    QString search() const { return search_; }
    void setSearch(const QString& search);
    QVariantList visibleSites() const;
    QVariantList visibleApps() const;
    QString locale() const { return locale_; }
    void setLocale(const QString& locale);

    // When shown: an own list without a name starts its rename.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void startNaming();
    // Return in the name field, or the field losing the focus.
    Q_INVOKABLE void commitName();
    // Escape in the name field: the rename ends and the name stays as it was.
    Q_INVOKABLE void cancelNaming();
    Q_INVOKABLE void toggleOrRemoveSite(const QString& site);
    Q_INVOKABLE void toggleOrRemoveApp(const QString& bundleID);
    // Escape: the search is cleared.
    Q_INVOKABLE void clearSearch();

Q_SIGNALS:
    void changed();
    // The list, changed, to be written back into the app state's lists by
    // id; the second form as the app state takes it (K.AppState.setList).
    void listEdited(const kestrand::SiteList& list);
    void listValueEdited(const QVariant& list);

private:
    std::optional<std::string> lockingBlock() const;
    void showOnce();
    void write(const SiteList& list);

    QVariantList listValues_;
    QVariantList blockValues_;
    std::vector<Block> blocks_;
    QDateTime now_ = QDateTime::currentDateTimeUtc();
    std::optional<Uuid> id_;
    std::optional<SiteList> list_;
    std::vector<SiteList> lists_;
    LockQuery lockQuery_;
    bool isNamingList_ = false;
    bool isWaitingToShow_ = false;
    bool wantsNameFocus_ = false;
    QString draftName_;
    QString search_;
    QString locale_;
};

}  // namespace kestrand
