#include "FakeAppState.h"

#include <QCoreApplication>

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

QStringList& startLog() {
    static QStringList log;
    return log;
}

FakeAppState::FakeAppState(QObject* parent) : QObject(parent) {
    for (auto signal : {&FakeAppState::confirmationChanged, &FakeAppState::listTakingEntriesChanged,
                        &FakeAppState::isShowingSetupChanged}) {
        connect(this, signal, this, &FakeAppState::dialogsChanged);
    }
    reset();
}

bool FakeAppState::isShowingDialog() const {
    return !confirmation.isNull() || !listTakingEntries.isEmpty() || isShowingSetup;
}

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
    added.clear();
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
}

QVariant FakeAppState::list(const QString& id) const {
    for (const auto& value : lists) {
        if (value.toMap().value(QStringLiteral("id")).toString() == id) return value;
    }
    return {};
}

void FakeAppState::ask(const QString& title, const QString& message, const QString& confirmTitle,
                       const QString& cancelTitle) {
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
    confirmation = QVariant();
    emit countsChanged();
    emit confirmationChanged();
}

void FakeAppState::cancelConfirmation() {
    if (confirmation.isNull()) return;
    confirmation = QVariant();
    emit confirmationChanged();
}

FakeAppState* registerFakeCore() {
    auto* app = QCoreApplication::instance();
    auto* state = new FakeAppState(app);
    kestrand::ui::registerCoreObject("AppState", state);
    registerScreenFixtures();
    for (const char* name : {"Updater", "Support", "BlockPage", "LoginItem", "ScheduleNotifier"}) {
        auto* services = new FakeServices(app);
        services->setObjectName(QString::fromLatin1(name));
        kestrand::ui::registerCoreObject(name, services);
    }
    return state;
}

}  // namespace kestrand::ui::testing
