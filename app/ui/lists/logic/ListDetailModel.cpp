/*
 * Keeps a working copy of one list, picked by id from the lists handed in, and turns it into the
 * values the detail screen binds to. The id and the lists may arrive in either order, and each
 * arrival looks the list up again. Edits go through ListDetailLogic, replace the working copy and
 * are then signalled for the app state to store. The lock is not stored but asked for at each use,
 * from a query that by default weighs the blocks against the current moment.
 */
#include "app/ui/lists/logic/ListDetailModel.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "app/ui/common/logic/ValueFields.h"
#include "app/ui/lists/logic/ListDetailLogic.h"
#include "app/ui/lists/logic/ListsLogic.h"

namespace kestrand {

namespace {

// The name field takes the focus a moment after it appears, once it exists.
constexpr std::chrono::milliseconds focusDelay{50};

QString actionTitle(const ListDetailLogic::EntryRow& row) {
    return row.actionTitle ? qtvalues::text(*row.actionTitle) : QString();
}

}  // namespace

ListDetailModel::ListDetailModel(QObject* parent) : QObject(parent) {}

QString ListDetailModel::listID() const { return id_ ? qtvalues::idText(*id_) : QString(); }

void ListDetailModel::setListID(const QString& id) {
    const auto parsed = qtvalues::uuid(id);
    // An unreadable id and no id compare equal here when both parse to none, so setting the same
    // value again neither drops the list nor notifies.
    if (parsed == id_) return;
    id_ = parsed;
    list_.reset();
    // The lists may have arrived first.
    setLists(std::vector<SiteList>(lists_));
}

void ListDetailModel::setLists(const std::vector<SiteList>& lists) {
    lists_ = lists;
    if (!id_) {
        Q_EMIT changed();
        return;
    }
    const auto it = std::find_if(lists.begin(), lists.end(), [&](const SiteList& l) { return l.id == *id_; });
    if (it == lists.end()) {
        list_.reset();
    } else {
        list_ = *it;
    }
    // A rename in progress ends without a word when the list becomes locked.
    if (isNamingList_ && isLocked()) isNamingList_ = false;
    Q_EMIT changed();
    // Comes after list_ is filled, so a shown() that came before the lists can now start its
    // rename.
    showOnce();
}

void ListDetailModel::setLockQuery(LockQuery query) {
    lockQuery_ = std::move(query);
    Q_EMIT changed();
}

void ListDetailModel::setListValues(const QVariantList& values) {
    listValues_ = values;
    setLists(qtvalues::siteLists(values));
}

void ListDetailModel::setBlockValues(const QVariantList& values) {
    blockValues_ = values;
    blocks_ = qtvalues::blocks(values);
    // The query reads blocks_ and now_ when it is called, not when it is made, so setNow moves the
    // lock without a new query. It replaces one given through setLockQuery.
    setLockQuery([this](const Uuid& id) -> std::optional<std::string> {
        const auto block = ListsLogic::runningBlock(blocks_, id, qtvalues::date(now_));
        if (!block) return std::nullopt;
        return block->name;
    });
}

void ListDetailModel::setNow(const QDateTime& now) {
    if (now_ == now) return;
    // Has to be read before now_ changes. For a timed block ending at 10:00:00, the step from
    // 09:59:58 to 09:59:59 stays silent, while the step to 10:00:00 changes the name to none and
    // notifies. A switch from one locking block to another with a different name notifies too,
    // since lockNote shows that name.
    const auto lockBefore = lockingBlock();
    now_ = now;
    // The screen's clock moves every second; the detail redraws (and its
    // rows are made anew) only when that moves the lock.
    if (lockingBlock() != lockBefore) Q_EMIT changed();
}

std::optional<std::string> ListDetailModel::lockingBlock() const {
    if (!id_ || !lockQuery_) return std::nullopt;
    return lockQuery_(*id_);
}

QVariantMap ListDetailModel::listValue() const { return list_ ? qtvalues::listMap(*list_) : QVariantMap(); }

QString ListDetailModel::lockNote() const {
    const auto block = lockingBlock();
    return block ? qtvalues::text(ListDetailLogic::lockNoteText(*block)) : QString();
}

QString ListDetailModel::headerAction() const {
    if (!list_) return QStringLiteral("nothing");
    switch (ListDetailLogic::headerAction(*list_, isLocked())) {
        case ListDetailLogic::HeaderAction::lockNote: return QStringLiteral("lockNote");
        case ListDetailLogic::HeaderAction::addButton: return QStringLiteral("addButton");
        case ListDetailLogic::HeaderAction::nothing: break;
    }
    return QStringLiteral("nothing");
}

bool ListDetailModel::isEmpty() const { return !list_ || ListDetailLogic::isEmpty(*list_); }

QString ListDetailModel::madeByLine() const {
    return list_ ? qtvalues::text(ListDetailLogic::madeByLine(*list_)) : QString();
}

bool ListDetailModel::canRename() const { return list_ && ListDetailLogic::canRename(*list_, isLocked()); }

void ListDetailModel::setDraftName(const QString& name) {
    if (draftName_ == name) return;
    draftName_ = name;
    Q_EMIT changed();
}

void ListDetailModel::setSearch(const QString& search) {
    if (search_ == search) return;
    search_ = search;
    Q_EMIT changed();
}

void ListDetailModel::setLocale(const QString& locale) {
    if (locale_ == locale) return;
    locale_ = locale;
    Q_EMIT changed();
}

QVariantList ListDetailModel::visibleSites() const {
    QVariantList rows;
    if (!list_) return rows;
    // Asked once before the loop, so that the query runs once and the rows agree with each other.
    const bool locked = isLocked();
    for (const auto& site : ListDetailLogic::visibleSites(*list_, search_.toStdString())) {
        const auto row = ListDetailLogic::websiteRow(*list_, site, locked);
        rows.append(QVariantMap{{QStringLiteral("site"), qtvalues::text(site)},
                                {QStringLiteral("isEnabled"), row.isEnabled},
                                {QStringLiteral("actionTitle"), actionTitle(row)}});
    }
    return rows;
}

QVariantList ListDetailModel::visibleApps() const {
    QVariantList rows;
    if (!list_) return rows;
    const bool locked = isLocked();
    // An empty locale means none was set; the name of Qt's default locale takes its place.
    const std::string locale = (locale_.isEmpty() ? QLocale().name() : locale_).toStdString();
    for (const auto& app : ListDetailLogic::visibleApps(*list_, search_.toStdString(), locale)) {
        const auto row = ListDetailLogic::appRow(*list_, app, locked);
        QVariantMap map = qtvalues::appMap(app);
        map[QStringLiteral("isEnabled")] = row.isEnabled;
        map[QStringLiteral("actionTitle")] = actionTitle(row);
        rows.append(map);
    }
    return rows;
}

void ListDetailModel::shown() {
    // The list may not have arrived yet; it is looked at once it has.
    isWaitingToShow_ = true;
    showOnce();
}

void ListDetailModel::showOnce() {
    if (!isWaitingToShow_ || !list_) return;
    // Cleared before the rename starts, so one shown() leads to at most one automatic rename.
    // Later updates of the lists don't open the name field again, even if the name is still empty.
    isWaitingToShow_ = false;
    if (ListDetailLogic::namesOnShow(*list_)) startNaming();
}

void ListDetailModel::startNaming() {
    if (!canRename()) return;
    draftName_ = qtvalues::text(list_->name);
    isNamingList_ = true;
    wantsNameFocus_ = false;
    Q_EMIT changed();
    // With this as the context object, the timer's call is dropped if the model is destroyed
    // first. A rename that ended within the 50 ms is caught by the flag, so the focus isn't asked
    // for afterwards.
    QTimer::singleShot(focusDelay, this, [this] {
        if (!isNamingList_) return;
        wantsNameFocus_ = true;
        Q_EMIT changed();
    });
}

void ListDetailModel::commitName() {
    if (!isNamingList_) return;
    // Cleared before the signal, because the name field may call again when it loses the focus as
    // it goes away; that second call then returns at once and the name is written only once.
    isNamingList_ = false;
    wantsNameFocus_ = false;
    Q_EMIT changed();
    if (!list_) return;
    // Bound to this detail's list: never to whichever list is selected now.
    if (const auto named = ListDetailLogic::committedName(*list_, draftName_.toStdString(), isLocked())) {
        write(*named);
    }
}

void ListDetailModel::cancelNaming() {
    if (!isNamingList_) return;
    isNamingList_ = false;
    wantsNameFocus_ = false;
    // The draft goes back to the stored name, and nothing is written or signalled as an edit.
    draftName_ = list_ ? qtvalues::text(list_->name) : QString();
    Q_EMIT changed();
}

void ListDetailModel::toggleOrRemoveSite(const QString& site) {
    if (!list_ || isLocked()) return;
    write(ListDetailLogic::toggledOrRemovedSite(*list_, site.toStdString()));
}

void ListDetailModel::toggleOrRemoveApp(const QString& bundleID) {
    if (!list_ || isLocked()) return;
    write(ListDetailLogic::toggledOrRemovedApp(*list_, bundleID.toStdString()));
}

void ListDetailModel::clearSearch() { setSearch(QString()); }

void ListDetailModel::write(const SiteList& list) {
    // The working copy changes before the signals go out, so bindings read the new list and a
    // second edit builds on the first, even before the app state hands its lists back through
    // setLists.
    list_ = list;
    Q_EMIT changed();
    Q_EMIT listEdited(list);
    Q_EMIT listValueEdited(qtvalues::listValue(list));
}

}  // namespace kestrand
