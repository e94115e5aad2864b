/*
 * Holds the form's choices and passes them to NewBlockLogic whenever a derived value is read, so
 * no summary or start rule is stored and can go stale. The setters and toggle() emit the one
 * changed signal, on which the bindings read everything again. Ticked ids are kept as texts and
 * become Uuids only for the logic calls. requestStart() changes nothing here; it emits startWanted
 * with the current choices.
 */
#include "app/ui/blocks/logic/NewBlockFormModel.h"

#include "app/ui/blocks/logic/NewBlockLogic.h"
#include "app/ui/common/logic/QtValues.h"
#include "app/ui/common/logic/ValueFields.h"

namespace kestrand {

namespace {

std::set<Uuid> ids(const QSet<QString>& texts) { return qtvalues::idSet(QStringList(texts.begin(), texts.end())); }

}  // namespace

NewBlockFormModel::NewBlockFormModel(QObject* parent)
    : QObject(parent), duration_(qtvalues::durationMap(NewBlockLogic::defaultDuration())) {}

void NewBlockFormModel::setLists(std::vector<SiteList> lists) {
    // chosen_ is left as it is: an id whose list is gone stays ticked but no longer counts for a
    // start, and counts again if the list returns.
    lists_ = std::move(lists);
    Q_EMIT changed();
}

void NewBlockFormModel::setListValues(const QVariantList& values) {
    // Stored before setLists(), whose changed signal makes bindings read listValues() again.
    listValues_ = values;
    setLists(qtvalues::siteLists(values));
}

QStringList NewBlockFormModel::chosen() const {
    QStringList out(chosen_.begin(), chosen_.end());
    // A QSet has no fixed order, so sorting keeps the result the same for the same ticks.
    out.sort();
    return out;
}

void NewBlockFormModel::toggle(const QString& listID) {
    // remove() returns true only if the id was ticked, so an insert happens only for an unticked
    // one.
    if (!chosen_.remove(listID)) chosen_.insert(listID);
    Q_EMIT changed();
}

QStringList NewBlockFormModel::chosenListIDs() const {
    return qtvalues::idTexts(NewBlockLogic::chosenListIDs(lists_, ids(chosen_)));
}

void NewBlockFormModel::setLock(const QString& lock) {
    if (lock_ == lock) return;
    lock_ = lock;
    Q_EMIT changed();
}

void NewBlockFormModel::setDuration(const QVariantMap& duration) {
    if (duration_ == duration) return;
    duration_ = duration;
    Q_EMIT changed();
}

void NewBlockFormModel::setEditingDuration(bool editing) {
    if (isEditingDuration_ == editing) return;
    isEditingDuration_ = editing;
    Q_EMIT changed();
}

void NewBlockFormModel::setShowingDialog(bool showing) {
    if (isShowingDialog_ == showing) return;
    isShowingDialog_ = showing;
    Q_EMIT changed();
}

QString NewBlockFormModel::summaryText() const {
    return qtvalues::text(NewBlockLogic::summaryText(lists_, ids(chosen_), qtvalues::duration(duration_),
                                                     qtvalues::lock(lock_), Date::now(), Calendar::current()));
}

QString NewBlockFormModel::durationHint() const {
    return qtvalues::text(NewBlockLogic::durationHint(qtvalues::duration(duration_)));
}

bool NewBlockFormModel::canStart() const { return NewBlockLogic::canStart(lists_, ids(chosen_)); }

bool NewBlockFormModel::startsOnReturn() const {
    return canStart() && NewBlockLogic::startsOnReturn(isShowingDialog_, isEditingDuration_);
}

bool NewBlockFormModel::requestStart() {
    const QStringList listIDs = chosenListIDs();
    // Tests the same filtered ids that canStart() does, so the button and the start agree.
    if (listIDs.isEmpty()) return false;
    Q_EMIT startWanted(listIDs, lock_, duration_);
    return true;
}

}  // namespace kestrand
