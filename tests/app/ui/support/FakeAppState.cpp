/*
 * Implements a fake app core that holds plain fields, announces changes and writes down commands
 * without carrying them out. Screens call the same kind of methods as on a real state; most
 * commands go through record(), which hands out a ticket that a test later answers with
 * finishCommand(). Questions run on a separate path: ask() opens one, and confirm() or
 * cancelConfirmation() closes it. Code that assigns a field from C++ has to emit the matching
 * signal itself, as reset() does. registerFakeCore() builds the state and the other services and
 * registers them for QML.
 */
#include "FakeAppState.h"

#include <QCoreApplication>
#include <QJSValue>
#include <QMetaProperty>

#include "app/ui/kit/KitEngine.h"
#include "support/ScreenFixtures.h"

namespace kestrand::ui::testing {

namespace {

QVariantMap listValue(const char* id, const char* name, const char* color, const char* symbol, int sites) {
    return {{QStringLiteral("id"), QString::fromLatin1(id)},
            {QStringLiteral("name"), QString::fromLatin1(name)},
            {QStringLiteral("color"), QString::fromLatin1(color)},
            {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
            {QStringLiteral("siteCount"), sites},
            {QStringLiteral("appCount"), 0}};
}

}  // namespace

// One log for the whole process, created on first use and shared by all the fakes. reset() does
// not clear it, so entries from earlier starts remain.
QStringList& startLog() {
    static QStringList log;
    return log;
}

FakeAppState::FakeAppState(QObject* parent) : QObject(parent) {
    // isShowingDialog is computed from three fields and has no signal of its own, so each field's
    // signal is passed on as dialogsChanged. Without this, QML bindings to it would keep an old
    // value.
    for (auto signal : {&FakeAppState::confirmationChanged, &FakeAppState::listTakingEntriesChanged,
                        &FakeAppState::isShowingSetupChanged}) {
        connect(this, signal, this, &FakeAppState::dialogsChanged);
    }
    reset();
}

bool FakeAppState::isShowingDialog() const {
    return !confirmation.isNull() || !listTakingEntries.isEmpty() || isShowingSetup;
}

// Question and ticket numbers carry on across a reset, so an id from before it cannot match a
// later one. The plan fields are cleared after the first group of signals, so a directly connected
// slot there still sees the old plan until planChanged.
void FakeAppState::reset() {
    commandFailure.clear();
    confirmation = QVariant();
    listTakingEntries.clear();
    isShowingSetup = false;
    protectionLevel = QStringLiteral("checking");
    lists = {listValue("social", "Social networks", "teal", "person.2.fill", 42),
             listValue("adult", "Adult sites", "rose", "eye.slash.fill", 512),
             listValue("gambling", "Gambling", "amber", "dice.fill", 96)};
    daemon_.status = QStringLiteral("unknown");
    daemon_.statusText.clear();
    daemon_.filterHealth = QStringLiteral("unknown");
    filter_.status = QStringLiteral("unknown");
    filter_.statusText.clear();
    confirmedCount = 0;
    emit commandFailureChanged();
    emit confirmationChanged();
    emit listTakingEntriesChanged();
    emit isShowingSetupChanged();
    emit protectionLevelChanged();
    emit listsChanged();
    emit daemon_.statusChanged();
    emit daemon_.filterHealthChanged();
    emit filter_.statusChanged();
    hasPlan = false;
    blocks.clear();
    schedules.clear();
    blockedSites = 0;
    blockedApps = 0;
    listToOpen.clear();
    commands.clear();
    removeEndedCalls = 0;
    emit planChanged();
    emit listToOpenChanged();
    emit countsChanged();
}

// Gives an invalid QVariant when no list has the id.
QVariant FakeAppState::list(const QString& id) const {
    for (const auto& value : lists) {
        if (value.toMap().value(QStringLiteral("id")).toString() == id) return value;
    }
    return {};
}

void FakeAppState::ask(const QString& title, const QString& message, const QString& confirmTitle,
                       const QString& cancelTitle) {
    // A new question replaces an open one without cancelling it. The id is stored as a number, and
    // confirm() turns it into text.
    confirmation = QVariantMap{{QStringLiteral("id"), nextQuestion_++},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("message"), message},
                               {QStringLiteral("confirmTitle"), confirmTitle},
                               {QStringLiteral("cancelTitle"), cancelTitle}};
    emit confirmationChanged();
}

void FakeAppState::confirm() {
    if (confirmation.isNull()) return;
    ++confirmedCount;
    // The id is read before the question is cleared, and the question is cleared before the
    // signals go out. A handler of confirmationAccepted can therefore ask the next question
    // without losing it.
    const QString id = confirmation.toMap().value(QStringLiteral("id")).toString();
    confirmation = QVariant();
    emit countsChanged();
    emit confirmationChanged();
    emit confirmationAccepted(id);
}

namespace {

// A field of a map or of one of the core's value gadgets.
QVariant fieldOf(const QVariant& given, const char* name) {
    // JavaScript objects from QML arrive wrapped.
    const QVariant value = given.metaType() == QMetaType::fromType<QJSValue>() ? given.value<QJSValue>().toVariant() : given;
    if (value.metaType().id() == QMetaType::QVariantMap) return value.toMap().value(QLatin1String(name));
    const QMetaObject* meta = value.metaType().metaObject();
    if (!meta) return {};
    const int index = meta->indexOfProperty(name);
    return index < 0 ? QVariant() : meta->property(index).readOnGadget(value.constData());
}

}  // namespace

// The result follows the order of the block's ids, not that of lists: "adult", "social" gives
// Adult sites first. An id without a list is skipped, and a repeated id repeats its list.
QVariantList FakeAppState::listsOfBlock(const QVariant& block) const {
    QVariantList out;
    for (const auto& id : fieldOf(block, "listIds").toStringList()) {
        for (const auto& list : lists) {
            if (fieldOf(list, "id").toString() == id) out.append(list);
        }
    }
    return out;
}

QVariant FakeAppState::foreverDuration() const { return QVariantMap{{QStringLiteral("kind"), QStringLiteral("forever")}}; }

QVariant FakeAppState::timedDuration(qint64 amount, const QString& unit) const {
    return QVariantMap{{QStringLiteral("kind"), QStringLiteral("timed")},
                       {QStringLiteral("amount"), amount},
                       {QStringLiteral("unit"), unit}};
}

// countsChanged goes out before the ticket is returned, so a slot that needs the ticket at that
// moment must read it from the last entry of commands.
int FakeAppState::record(const QString& name, const QVariantList& args) {
    const int ticket = nextTicket_++;
    commands.append(QVariantMap{{QStringLiteral("ticket"), ticket}, {QStringLiteral("name"), name},
                                {QStringLiteral("args"), args}});
    emit countsChanged();
    return ticket;
}

int FakeAppState::startBlock(const QStringList& listIDs, const QString& lock, const QVariant& duration,
                             const QDateTime& start) {
    // Only the call is noted; blocks stays as the test set it. Tests find the arguments by
    // position, so their order matters.
    return record(QStringLiteral("startBlock"), {listIDs, lock, duration, start});
}

int FakeAppState::stopBlock(const QString& blockID) { return record(QStringLiteral("stopBlock"), {blockID}); }

QString FakeAppState::askConfirmation(const QString& title, const QString& message, const QString& confirmTitle,
                                      const QString& cancelTitle) {
    // Read before ask() advances the counter: with the counter at 1 this returns "1", and
    // confirm() later emits the same "1".
    const QString id = QString::number(nextQuestion_);
    ask(title, message, confirmTitle, cancelTitle);
    return id;
}

// Unlike the other commands, this one changes the fake at once. With no matching id nothing is
// replaced or added, yet the command is still recorded and listsChanged still fires.
void FakeAppState::setList(const QVariant& list) {
    const QString id = fieldOf(list, "id").toString();
    for (auto& value : lists) {
        if (fieldOf(value, "id").toString() == id) value = list;
    }
    record(QStringLiteral("setList"), {list});
    emit listsChanged();
}

void FakeAppState::addSites(const QStringList& hosts, const QString& listID) {
    record(QStringLiteral("addSites"), {hosts, listID});
}

void FakeAppState::addApps(const QVariantList& apps, const QString& listID) {
    // The apps stay together as the first argument, with the list's id as the second.
    record(QStringLiteral("addApps"), {apps, listID});
}

void FakeAppState::cancelConfirmation() {
    if (confirmation.isNull()) return;
    confirmation = QVariant();
    emit confirmationChanged();
}

FakeAppState* registerFakeCore() {
    // The application must exist before this call, since it becomes the parent that deletes the
    // fakes.
    auto* app = QCoreApplication::instance();
    auto* state = new FakeAppState(app);
    kestrand::ui::registerCoreObject("AppState", state);
    registerScreenFixtures();
    for (const char* name : {"Updater", "Support", "BlockPage", "LoginItem", "ScheduleNotifier"}) {
        auto* services = new FakeServices(app);
        // start() writes the object name to the start log, so the name must be set for the entry
        // to tell the services apart.
        services->setObjectName(QString::fromLatin1(name));
        kestrand::ui::registerCoreObject(name, services);
    }
    return state;
}

}  // namespace kestrand::ui::testing
