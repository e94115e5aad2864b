/*
 * Keeps a local copy of the site lists and one selected id, and answers the QML screen from them.
 * Lists and blocks arrive as QVariant values, are parsed into typed members and leave as maps
 * built anew on each read. newList and deleteList change only this copy and then emit listsEdited,
 * so the receiver has to take the lists over. Members are updated before changed is emitted,
 * because listeners read the getters from inside that signal.
 */
#include "app/ui/lists/logic/ListsScreenModel.h"

#include <algorithm>

#include "app/ui/common/logic/ValueFields.h"

namespace kestrand {

ListsScreenModel::ListsScreenModel(QObject* parent) : QObject(parent), selection_(SiteList::socialNetworksID()) {}

void ListsScreenModel::setLists(std::vector<SiteList> lists) {
    lists_ = std::move(lists);
    repairSelection();
    Q_EMIT changed();
}

void ListsScreenModel::setListValues(const QVariantList& values) {
    // Keeps the input as it came, so listValues() returns what was last handed in and doesn't show
    // a later newList() or deleteList(); editedListValues() does.
    listValues_ = values;
    setLists(qtvalues::siteLists(values));
}

void ListsScreenModel::setBlockValues(const QVariantList& values) {
    blockValues_ = values;
    blocks_ = qtvalues::blocks(values);
    // The lambda reads blocks_ and the clock at each call, so a block that starts or ends later
    // changes the answer without new values. It replaces a query set earlier through setLockQuery.
    setLockQuery([this](const Uuid& id) {
        return ListsLogic::runningBlock(blocks_, id, Date::now()).has_value();
    });
    Q_EMIT changed();
}

QVariant ListsScreenModel::selectedList() const {
    // With no lists there is no element to index, so QML gets an invalid QVariant.
    if (lists_.empty()) return {};
    return qtvalues::listMap(lists_[ListsLogic::selectedIndex(lists_, selection_)]);
}

QVariantList ListsScreenModel::editedListValues() const {
    QVariantList out;
    for (const auto& list : lists_) out.append(qtvalues::listValue(list));
    return out;
}

QString ListsScreenModel::selection() const { return qtvalues::idText(selection_); }

void ListsScreenModel::setSelection(const QString& id) {
    const auto parsed = qtvalues::uuid(id);
    // Unparsable text and the current id return without a signal. Unlike openRequested, this
    // doesn't check that the id is among the lists.
    if (!parsed || *parsed == selection_) return;
    selection_ = *parsed;
    Q_EMIT changed();
}

QVariantList ListsScreenModel::rows(bool builtIn) const {
    QVariantList out;
    for (const auto& list : lists_) {
        if (list.isBuiltIn != builtIn) continue;
        QVariantMap row = qtvalues::listMap(list);
        row[QStringLiteral("isSelected")] = list.id == selection_;
        out.append(row);
    }
    return out;
}

QVariantList ListsScreenModel::builtInLists() const { return rows(true); }
QVariantList ListsScreenModel::ownLists() const { return rows(false); }

bool ListsScreenModel::isLocked(const QString& id) const {
    const auto parsed = qtvalues::uuid(id);
    // A bad id or a missing query counts as not locked; canDelete therefore rejects bad ids
    // itself.
    return parsed && lockQuery_ && lockQuery_(*parsed);
}

bool ListsScreenModel::canDelete(const QString& id) const {
    const auto parsed = qtvalues::uuid(id);
    if (!parsed) return false;
    const auto it = std::find_if(lists_.begin(), lists_.end(), [&](const SiteList& l) { return l.id == *parsed; });
    return it != lists_.end() && ListsLogic::canDelete(*it, isLocked(id));
}

void ListsScreenModel::newList() {
    auto lists = lists_;
    const SiteList fresh = SiteList::newOwnList(lists, Uuid::random());
    lists.push_back(fresh);
    lists_ = lists;
    // Selected before the first signal, so rows read in reaction to it already mark the new list.
    selection_ = fresh.id;
    Q_EMIT changed();
    Q_EMIT listsEdited(lists_);
}

QVariantMap ListsScreenModel::deleteQuestion(const QString& id) const {
    const auto parsed = qtvalues::uuid(id);
    // An unparsable id matches no list and ends in the same empty map as an unknown one.
    const auto it = std::find_if(lists_.begin(), lists_.end(), [&](const SiteList& l) { return parsed && l.id == *parsed; });
    if (it == lists_.end()) return {};
    const auto q = ListsLogic::deleteConfirmation(*it);
    return {{QStringLiteral("title"), qtvalues::text(q.title)},
            {QStringLiteral("message"), qtvalues::text(q.message)},
            {QStringLiteral("confirmTitle"), qtvalues::text(q.confirmTitle)},
            {QStringLiteral("cancelTitle"), qtvalues::text(q.cancelTitle)}};
}

bool ListsScreenModel::deleteList(const QString& id) {
    const auto parsed = qtvalues::uuid(id);
    // A block may have started between the question and the answer.
    if (!parsed || !canDelete(id)) return false;
    lists_ = ListsLogic::withoutList(lists_, *parsed);
    repairSelection();
    Q_EMIT changed();
    Q_EMIT listsEdited(lists_);
    return true;
}

bool ListsScreenModel::openRequested(const QString& id) {
    const auto parsed = qtvalues::uuid(id);
    if (!parsed) return false;
    const bool exists = std::any_of(lists_.begin(), lists_.end(), [&](const SiteList& l) { return l.id == *parsed; });
    if (!exists) return false;
    selection_ = *parsed;
    repairSelection();
    Q_EMIT changed();
    return true;
}

void ListsScreenModel::repairSelection() {
    // An empty result means the present selection can stay.
    if (const auto repaired = ListsLogic::repairedSelection(lists_, selection_)) selection_ = *repaired;
}

}  // namespace kestrand
