#pragma once
// Local state of the Lists screen: the selection, a new list, the question
// before a delete and the delete itself, and opening a list another screen
// asked for. Changes of the lists go out through listsEdited, whole, as one
// change of the app state's lists.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <vector>

#include "app/model/Block.h"
#include "app/model/SiteList.h"
#include "app/ui/lists/logic/ListValues.h"

namespace kestrand {

class ListsScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList lists READ listValues WRITE setListValues NOTIFY changed)
    Q_PROPERTY(QVariantList blocks READ blockValues WRITE setBlockValues NOTIFY changed)
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY changed)
    // The selected list as the app state holds it (for the detail).
    Q_PROPERTY(QVariant selectedList READ selectedList NOTIFY changed)
    Q_PROPERTY(QVariantList builtInLists READ builtInLists NOTIFY changed)
    Q_PROPERTY(QVariantList ownLists READ ownLists NOTIFY changed)

public:
    // Whether a running block uses the list now.
    using LockQuery = std::function<bool(const Uuid&)>;

    explicit ListsScreenModel(QObject* parent = nullptr);

    // The app state's lists. The selection then moves to the first list
    // when its list is gone.
    void setLists(std::vector<SiteList> lists);
    void setLockQuery(LockQuery query) { lockQuery_ = std::move(query); }
    const std::vector<SiteList>& lists() const { return lists_; }
    QVariantList listValues() const { return listValues_; }
    void setListValues(const QVariantList& values);
    // Locks by the blocks that run at the moment of each question.
    QVariantList blockValues() const { return blockValues_; }
    void setBlockValues(const QVariantList& values);
    QVariant selectedList() const;
    // The lists after newList() or deleteList(), as the app state takes
    // them (K.AppState.lists = ...).
    Q_INVOKABLE QVariantList editedListValues() const;

    QString selection() const;
    void setSelection(const QString& id);
    QVariantList builtInLists() const;
    QVariantList ownLists() const;

    Q_INVOKABLE bool isLocked(const QString& id) const;
    Q_INVOKABLE bool canDelete(const QString& id) const;

    // Appends a new own list in the next colour and selects it.
    Q_INVOKABLE void newList();
    // The question's texts: {title, message, confirmTitle, cancelTitle}.
    Q_INVOKABLE QVariantMap deleteQuestion(const QString& id) const;
    // The confirmed delete; nothing when a block uses the list by now.
    Q_INVOKABLE bool deleteList(const QString& id);
    // A list another screen asked for: selected when it exists (true; the
    // request is then done), else left pending (false).
    Q_INVOKABLE bool openRequested(const QString& id);

Q_SIGNALS:
    void changed();
    void listsEdited(const std::vector<kestrand::SiteList>& lists);

private:
    QVariantList rows(bool builtIn) const;
    void repairSelection();

    std::vector<SiteList> lists_;
    QVariantList listValues_;
    QVariantList blockValues_;
    std::vector<Block> blocks_;
    Uuid selection_;
    LockQuery lockQuery_;
};

}  // namespace kestrand
