// The QML forms of the state object: conversions between the model
// records and the value types of StateValues.h, and tickets for commands.

#include <QMetaObject>

#include "app/core/AppState.h"

namespace kestrand {

using namespace qt_values;

namespace {

QString optionalText(const std::optional<std::string>& text) { return text ? QString::fromStdString(*text) : QString(); }

// Empty text stands for none, so QML clears an optional by writing "". optionalText gives an empty
// QString for none, so none survives a round trip, while a stored empty string would come back as
// none.
std::optional<std::string> textOrNone(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

// Both empty text and text that uuid() cannot parse end as none, so a setter built on this clears
// its field when it gets a malformed id.
std::optional<Uuid> idOrNone(const QString& text) { return text.isEmpty() ? std::nullopt : uuid(text); }

QString optionalID(const std::optional<Uuid>& id) { return id ? idText(*id) : QString(); }

template <typename Value>
std::optional<Value> valueOf(const QVariant& variant) {
    // Without this check value<Value>() would hand back a default-constructed Value for undefined
    // or a foreign type, and callers would take it for a real record.
    if (!variant.isValid() || !variant.canConvert<Value>()) return std::nullopt;
    return variant.value<Value>();
}

QVariantList listValuesOf(const std::vector<SiteList>& lists) {
    QVariantList values;
    values.reserve(static_cast<qsizetype>(lists.size()));
    for (const auto& list : lists) values.push_back(QVariant::fromValue(SiteListValue(list)));
    return values;
}

}  // namespace

// Builds the values on the first read and serves the same list afterwards. Whatever changes lists_
// must also empty listValuesCache_, or QML keeps reading the old lists.
QVariantList AppState::listValues() const {
    if (!listValuesCache_) listValuesCache_ = listValuesOf(lists_);
    return *listValuesCache_;
}

// Replaces the whole set of lists. A value that is no SiteListValue is skipped, so three values
// with one of another type pass two lists to setLists.
void AppState::setListValues(const QVariantList& values) {
    std::vector<SiteList> lists;
    lists.reserve(static_cast<std::size_t>(values.size()));
    for (const auto& value : values) {
        if (auto list = valueOf<SiteListValue>(value)) lists.push_back(list->model());
    }
    setLists(std::move(lists));
}

// Replaces the list with the same id and keeps its position. An unknown id changes nothing, so
// this never adds a list.
void AppState::setList(const QVariant& value) {
    const auto list = valueOf<SiteListValue>(value);
    if (!list) return;
    // The edit is made on a copy because setLists takes the complete vector; lists_ stays as it
    // was until that call.
    auto lists = lists_;
    const auto found = std::find_if(lists.begin(), lists.end(), [&](const SiteList& l) { return l.id == list->model().id; });
    if (found == lists.end()) return;
    *found = list->model();
    setLists(std::move(lists));
}

// The new list is only handed back, not stored: it joins lists_ when QML passes it in through
// setListValues.
QVariant AppState::newOwnList() const { return QVariant::fromValue(SiteListValue(SiteList::newOwnList(lists_, Uuid::random()))); }

QVariantList AppState::blockValues() const {
    QVariantList values;
    for (const auto& block : blocks_) values.push_back(QVariant::fromValue(BlockValue(block)));
    return values;
}

QVariantList AppState::scheduleValues() const {
    QVariantList values;
    for (const auto& schedule : schedules_) values.push_back(QVariant::fromValue(ScheduleValue(schedule)));
    return values;
}

QString AppState::commandFailureText() const { return optionalText(commandFailure_); }
void AppState::setCommandFailureText(const QString& text) { setCommandFailure(textOrNone(text)); }
QString AppState::listToOpenText() const { return optionalID(listToOpen_); }
void AppState::setListToOpenText(const QString& id) { setListToOpen(idOrNone(id)); }

// Confirmation is itself a registered gadget, so it goes into the variant without a wrapper and
// keeps its id. With no question pending, QML reads undefined.
QVariant AppState::confirmationValue() const {
    return confirmation_ ? QVariant::fromValue(*confirmation_) : QVariant();
}

QString AppState::listTakingEntriesText() const { return optionalID(listTakingEntries_); }
void AppState::setListTakingEntriesText(const QString& id) { setListTakingEntries(idOrNone(id)); }
QVariant AppState::releaseValue() const { return release_ ? QVariant::fromValue(ReleaseValue(*release_)) : QVariant(); }
QString AppState::releaseFailureText() const { return optionalText(releaseFailure_); }
void AppState::setReleaseFailureText(const QString& text) { setReleaseFailure(textOrNone(text)); }

// The Uuid argument picks the model overload of list(), so this does not call itself. A malformed
// id and an unknown one look the same to QML: undefined.
QVariant AppState::list(const QString& id) const {
    const auto parsed = uuid(id);
    if (!parsed) return {};
    const auto found = list(*parsed);
    return found ? QVariant::fromValue(SiteListValue(*found)) : QVariant();
}

QVariantList AppState::listsOfBlock(const QVariant& block) const {
    const auto value = valueOf<BlockValue>(block);
    return value ? listValuesOf(lists(value->model())) : QVariantList();
}

QVariantList AppState::listsOfSchedule(const QVariant& schedule) const {
    const auto value = valueOf<ScheduleValue>(schedule);
    return value ? listValuesOf(lists(value->model())) : QVariantList();
}

// Both the id and the time must convert before the model overload is asked. An empty result
// therefore means either bad input or no running block.
QVariant AppState::runningBlock(const QString& listID, const QDateTime& at) const {
    const auto id = uuid(listID);
    const auto moment = date(at);
    if (!id || !moment) return {};
    const auto block = runningBlock(*id, *moment);
    return block ? QVariant::fromValue(BlockValue(*block)) : QVariant();
}

QDateTime AppState::lockedUntil(const QVariant& schedule, const QDateTime& at) const {
    const auto value = valueOf<ScheduleValue>(schedule);
    const auto moment = date(at);
    if (!value || !moment) return {};
    return dateTime(lockedUntil(value->model(), *moment));
}

// A time that does not convert answers false, the same as when no such lock exists.
bool AppState::hasLongHardLock(const QDateTime& at) const {
    const auto moment = date(at);
    return moment && hasLongHardLock(*moment);
}

void AppState::removeEndedBlocks(const QDateTime& at) {
    if (const auto moment = date(at)) removeEndedBlocks(*moment);
}

void AppState::addSites(const QStringList& hosts, const QString& listID) {
    if (const auto id = uuid(listID)) addSites(strings(hosts), *id);
}

// The id is checked first, so a bad one adds nothing. Entries of another type are left out one by
// one and the remaining apps still go in.
void AppState::addApps(const QVariantList& apps, const QString& listID) {
    const auto id = uuid(listID);
    if (!id) return;
    std::vector<BlockedApp> models;
    for (const auto& app : apps) {
        if (const auto value = valueOf<BlockedAppValue>(app)) models.push_back(value->model());
    }
    addApps(models, *id);
}

QVariant AppState::timedDuration(qint64 amount, const QString& unit) const {
    const auto parsed = DurationUnit::fromRawValue(text(unit));
    if (!parsed) return {};
    return QVariant::fromValue(BlockDurationValue(BlockDuration::timed(amount, *parsed)));
}

QVariant AppState::foreverDuration() const { return QVariant::fromValue(BlockDurationValue(BlockDuration::forever())); }
QVariant AppState::newScheduleDraft() const { return QVariant::fromValue(ScheduleValue(Schedule::newDraft())); }

QVariantList AppState::scheduleTemplates() const {
    QVariantList values;
    for (const auto& schedule : Schedule::templates()) values.push_back(QVariant::fromValue(ScheduleValue(schedule)));
    return values;
}

QVariant AppState::newTimeRange(int start, int end) const {
    return QVariant::fromValue(TimeRangeValue(TimeRange::withNewID(TimeOfDay(start), TimeOfDay(end))));
}

// --- commands --------------------------------------------------------------

int AppState::nextTicket() { return ++lastTicket_; }

// Every command below takes a ticket first and ends here, whether its input was refused or its
// callback ran. Passing this as the context object makes Qt drop the queued call if the state
// object is destroyed before it runs.
void AppState::finishTicketLater(int ticket, bool ok) {
    // Always from the event loop, so that the caller holds its ticket first.
    QMetaObject::invokeMethod(this, [this, ticket, ok] { emit commandFinished(ticket, ok); }, Qt::QueuedConnection);
}

// Lock, duration and start must all parse before the model is asked. The ticket is taken before
// that, so a refused form also gets its commandFinished, with false; commandFailure_ is not
// touched on that path.
int AppState::startBlock(const QStringList& listIDs, const QString& lock, const QVariant& duration,
                         const QDateTime& start) {
    const int ticket = nextTicket();
    const auto mode = LockMode::fromRawValue(text(lock));
    const auto length = valueOf<BlockDurationValue>(duration);
    const auto moment = date(start);
    if (!mode || !length || !moment) {
        log_.error("The app cannot start a block: the form gave no lock, duration or start.");
        finishTicketLater(ticket, false);
        return ticket;
    }
    // The ticket is captured by value, so commands that overlap each report their own number, in
    // whatever order they finish.
    startBlock(uuids(listIDs), *mode, length->model(), *moment, [this, ticket](bool ok) { finishTicketLater(ticket, ok); });
    return ticket;
}

int AppState::stopBlock(const QString& blockID) {
    const int ticket = nextTicket();
    const auto id = uuid(blockID);
    if (!id) {
        finishTicketLater(ticket, false);
        return ticket;
    }
    // This callback carries no result, so success is read from commandFailure_ when it runs: none
    // means ok. The model has to settle that field before it calls back.
    stopBlock(*id, [this, ticket] { finishTicketLater(ticket, !commandFailure_); });
    return ticket;
}

int AppState::saveSchedule(const QVariant& schedule) {
    const int ticket = nextTicket();
    const auto value = valueOf<ScheduleValue>(schedule);
    if (!value) {
        finishTicketLater(ticket, false);
        return ticket;
    }
    // Here the model passes its result along, so commandFailure_ plays no part in what the ticket
    // reports.
    saveSchedule(value->model(), [this, ticket](bool ok) { finishTicketLater(ticket, ok); });
    return ticket;
}

int AppState::setSchedule(const QString& scheduleID, bool on) {
    const int ticket = nextTicket();
    const auto id = uuid(scheduleID);
    if (!id) {
        finishTicketLater(ticket, false);
        return ticket;
    }
    // As in stopBlock, the outcome comes from commandFailure_ at the time of the callback.
    setSchedule(*id, on, [this, ticket] { finishTicketLater(ticket, !commandFailure_); });
    return ticket;
}

int AppState::deleteSchedule(const QString& scheduleID) {
    const int ticket = nextTicket();
    const auto id = uuid(scheduleID);
    if (!id) {
        finishTicketLater(ticket, false);
        return ticket;
    }
    deleteSchedule(*id, [this, ticket](bool ok) { finishTicketLater(ticket, ok); });
    return ticket;
}

int AppState::changeRelease(const QString& action) {
    const int ticket = nextTicket();
    const auto parsed = HardLockRelease::actionFromRaw(text(action));
    if (!parsed) {
        finishTicketLater(ticket, false);
        return ticket;
    }
    // Release commands keep their error in releaseFailure_, so that field decides the ticket; a
    // commandFailure_ left by another command does not make it fail.
    changeRelease(*parsed, [this, ticket] { finishTicketLater(ticket, !releaseFailure_); });
    return ticket;
}

// --- confirmation ----------------------------------------------------------

QString AppState::askConfirmation(const QString& title, const QString& message, const QString& confirmTitle,
                                  const QString& cancelTitle) {
    // The action stays empty because QML gets its answer through confirmationAccepted, which
    // carries the id returned here.
    Confirmation question(title, message, confirmTitle, cancelTitle, {});
    // The id is read before the move, since question must not be relied on afterwards.
    const QString id = question.id();
    setConfirmation(std::move(question));
    return id;
}

void AppState::confirm() {
    if (!confirmation_) return;
    // A copy is needed because clearing confirmation_ destroys the stored question, while its
    // action and id are still used below.
    Confirmation question = *confirmation_;
    // Cleared before the action runs, so an action that asks a follow-up question keeps it, and a
    // nested confirm() does not run the same action twice.
    setConfirmation(std::nullopt);
    // Questions from askConfirmation have no action, and calling an empty std::function would
    // throw.
    if (question.action) question.action();
    emit confirmationAccepted(question.id());
}

// Drops the question without running its action or emitting confirmationAccepted.
void AppState::cancelConfirmation() { setConfirmation(std::nullopt); }

}  // namespace kestrand
