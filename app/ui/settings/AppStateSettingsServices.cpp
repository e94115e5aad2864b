/*
 * Serves the settings pages from the app's live state. Service, filter and protection values are
 * translated into the pages' own types at each read, with nothing cached here. The login item,
 * notifier and updater are reached only through property names, so this code needs none of their
 * types and works with fallbacks when one is absent. In the other direction,
 * installAppStateSettingsServices() ties the change signals of all these sources to one shared
 * signal, which tells the pages to read again.
 */
#include "app/ui/settings/AppStateSettingsServices.h"

#include <QDateTime>
#include <QMetaProperty>
#include <QSettings>

#include <memory>

#include "app/ui/settings/logic/SettingsServicesProvider.h"
#include "messages/InfoFile.h"
#include "messages/InstallLayout.h"

namespace kestrand::ui {

namespace {

// The fallback covers both an object that is absent or already destroyed and one without a
// property of that name.
QVariant read(const QPointer<QObject>& object, const char* name, QVariant fallback) {
    if (!object) return fallback;
    const QVariant value = object->property(name);
    return value.isValid() ? value : fallback;
}

void write(const QPointer<QObject>& object, const char* name, bool value) {
    // The name must match the declared property exactly: Qt keeps an unknown name as a dynamic
    // property on the object instead of reporting an error.
    if (object) object->setProperty(name, value);
}

// Raises the change signal whenever any property of the object notifies.
void forwardNotifications(QObject* object, ChangeSignal* changed) {
    if (!object) return;
    const QMetaObject* meta = object->metaObject();
    // The lookup is by text, so raise() must stay known to Qt's meta-object system under this
    // exact signature, without arguments.
    const int raise = changed->metaObject()->indexOfMethod("raise()");
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // Constant properties and others without a notify signal have nothing to connect.
        if (property.hasNotifySignal()) {
            QObject::connect(object, property.notifySignal(), changed, changed->metaObject()->method(raise));
        }
    }
}

// The status and level words travel by their case number; both sides
// declare the same cases in the same order.
template <typename A, typename B>
constexpr bool sameCase(A a, B b) {
    // The two enums are different types that cannot be compared directly, hence the detour over
    // their numbers.
    return static_cast<int>(a) == static_cast<int>(b);
}
// service() casts one enum into the other, so a case moved on one side must stop the build here
// instead of showing the wrong status. A new case needs its own line: one added at the end of a
// single enum shifts nothing and would pass unnoticed.
static_assert(sameCase(DaemonStatus::Kind::connected, ServiceState::Kind::connected) &&
              sameCase(DaemonStatus::Kind::damaged, ServiceState::Kind::damaged) &&
              sameCase(DaemonStatus::Kind::failed, ServiceState::Kind::failed) &&
              sameCase(DaemonStatus::Kind::unknown, ServiceState::Kind::unknown) &&
              sameCase(DaemonStatus::Kind::notInstalled, ServiceState::Kind::notInstalled) &&
              sameCase(DaemonStatus::Kind::notRunning, ServiceState::Kind::notRunning) &&
              sameCase(DaemonStatus::Kind::needsApproval, ServiceState::Kind::needsApproval));
// The same guard for the cast in protectionLevel(). Both enums share a name, so the namespaces
// tell the app's own from the one the pages use.
static_assert(sameCase(kestrand::ProtectionLevel::working, ui::ProtectionLevel::working) &&
              sameCase(kestrand::ProtectionLevel::checking, ui::ProtectionLevel::checking) &&
              sameCase(kestrand::ProtectionLevel::notWorking, ui::ProtectionLevel::notWorking) &&
              sameCase(kestrand::ProtectionLevel::planLost, ui::ProtectionLevel::planLost) &&
              sameCase(kestrand::ProtectionLevel::filterBehind, ui::ProtectionLevel::filterBehind) &&
              sameCase(kestrand::ProtectionLevel::filterUnreachable, ui::ProtectionLevel::filterUnreachable));

}  // namespace

AppStateSettingsServices::AppStateSettingsServices(AppState& state, Others others, QObject* parent)
    : QObject(parent), state_(state), loginItem_(others.loginItem), notifier_(others.notifier), updater_(others.updater) {}

ServiceState AppStateSettingsServices::service() const {
    const DaemonStatus& status = state_.daemon()->status();
    ServiceState state;
    // Valid only as long as the assertions above hold.
    state.kind = static_cast<ServiceState::Kind>(static_cast<int>(status.kind()));
    state.text = status.text();
    if (status.damage()) state.damage = *status.damage();
    state.managedOutside = state_.daemon()->isManagedOutside();
    // An empty text stands for no save problem, as the pages' type has a plain string here.
    state.saveProblem = state_.daemon()->saveProblem().value_or(std::string());
    return state;
}

FilterState AppStateSettingsServices::filter() const {
    const FilterStatus& status = state_.filter()->status();
    using K = FilterStatus::Kind;
    FilterState state;
    // Matched case by case, so the two filter enums may differ in order, unlike the service and
    // protection ones. There is no default, which lets compilers warn when a new case is left out.
    switch (status.kind()) {
    case K::unknown: state.kind = FilterState::Kind::unknown; break;
    case K::off: state.kind = FilterState::Kind::off; break;
    case K::waitingForApproval: state.kind = FilterState::Kind::waitingForApproval; break;
    case K::needsApplicationsFolder: state.kind = FilterState::Kind::needsApplicationsFolder; break;
    case K::on: state.kind = FilterState::Kind::on; break;
    case K::failed: state.kind = FilterState::Kind::failed; break;
    }
    state.text = status.message().toStdString();
    state.managedOutside = state_.filter()->isManagedOutside();
    return state;
}

ProtectionLevel AppStateSettingsServices::protectionLevel() const {
    // The same cases in the same order.
    return static_cast<ProtectionLevel>(static_cast<int>(state_.protectionLevel()));
}

// The support address is read from the settings at each call, and a missing entry gives an empty
// text.
HelpPlaces AppStateSettingsServices::places() const {
    // The prefix the install-folder check compares with, which also holds
    // the programs the texts name.
    return {state_.filter()->installFolder(),
            QSettings().value(QStringLiteral("supportAddress")).toString().trimmed().toStdString()};
}

void AppStateSettingsServices::checkAgain(std::function<void()> done) {
    // Both copies of the callback below share this counter. The first answer takes it from 2 to 1
    // and the second to 0, which runs done once, whichever side answers first. It has no lock, so
    // both answers must arrive on the same thread, and each refresh must call back exactly once.
    auto remaining = std::make_shared<int>(2);
    auto one = [remaining, done = std::move(done)] {
        if (--*remaining == 0 && done) done();
    };
    state_.daemon()->refresh(one);
    state_.filter()->refresh(one);
}

void AppStateSettingsServices::askConfirmation(const ConfirmationText& text, std::function<void()> action) {
    // The action is handed on with the texts and does not run here; it belongs to the confirmation
    // from now on.
    state_.setConfirmation(Confirmation(QString::fromStdString(text.title), QString::fromStdString(text.message),
                                        QString::fromStdString(text.confirmTitle),
                                        QString::fromStdString(text.cancelTitle), std::move(action)));
}

bool AppStateSettingsServices::loginItemOn() const { return read(loginItem_, "isOn", false).toBool(); }

// A missing login item and one with an empty failure text both count as no failure.
std::optional<std::string> AppStateSettingsServices::loginItemFailure() const {
    const QString failure = read(loginItem_, "failure", QString()).toString();
    if (failure.isEmpty()) return std::nullopt;
    return failure.toStdString();
}

// Writes to the object alone and keeps no copy, so the next read shows what the object made of it,
// for example still off after a failed attempt.
void AppStateSettingsServices::setLoginItemOn(bool on) { write(loginItem_, "isOn", on); }

bool AppStateSettingsServices::notificationsOn() const { return read(notifier_, "isOn", true).toBool(); }

// Without a notifier this says allowed, so its absence does not look like a refused permission.
bool AppStateSettingsServices::notificationsAllowed() const { return read(notifier_, "isAllowed", true).toBool(); }

void AppStateSettingsServices::setNotificationsOn(bool on) { write(notifier_, "isOn", on); }

bool AppStateSettingsServices::automaticChecks() const { return read(updater_, "automaticChecks", true).toBool(); }

void AppStateSettingsServices::setAutomaticChecks(bool on) { write(updater_, "automaticChecks", on); }

std::optional<Date> AppStateSettingsServices::lastUpdateCheck() const {
    const QDateTime last = read(updater_, "lastCheck", QDateTime()).toDateTime();
    // Covers a missing updater and one that has not checked yet, as both give an invalid date.
    if (!last.isValid()) return std::nullopt;
    // Dividing by 1000.0 keeps the fraction: 1500 milliseconds become 1.5 seconds.
    return Date::fromUnix(static_cast<double>(last.toMSecsSinceEpoch()) / 1000.0);
}

std::optional<std::string> AppStateSettingsServices::appInfoText() const {
    return InfoFile::readText(InstallLayout::ofRunningProgram().infoFile("kestrand"));
}

void installAppStateSettingsServices(AppState& state, AppStateSettingsServices::Others others) {
    // The state is the parent, so the services are destroyed along with the object they read from.
    auto* services = new AppStateSettingsServices(state, others, &state);
    installSettingsServices(services);
    ChangeSignal* changed = &settingsServicesChanged();
    // The braces need one common type, so this loop takes only AppState signals with the same
    // parameters; one with other parameters needs its own connect call.
    for (auto signal : {&AppState::releaseChanged, &AppState::releaseFailureChanged, &AppState::planChanged,
                        &AppState::protectionLevelChanged}) {
        QObject::connect(&state, signal, changed, &ChangeSignal::raise);
    }
    QObject::connect(state.daemon(), &DaemonClient::statusChanged, changed, &ChangeSignal::raise);
    QObject::connect(state.daemon(), &DaemonClient::filterHealthChanged, changed, &ChangeSignal::raise);
    QObject::connect(state.daemon(), &DaemonClient::saveProblemChanged, changed, &ChangeSignal::raise);
    QObject::connect(state.filter(), &FilterInstaller::statusChanged, changed, &ChangeSignal::raise);
    QObject::connect(state.filter(), &FilterInstaller::isManagedOutsideChanged, changed, &ChangeSignal::raise);
    // The busy and installing signals are forwarded as well, so the pages hear when work on the
    // filter or the service starts or ends, even if the status stays the same.
    QObject::connect(state.filter(), &FilterInstaller::isBusyChanged, changed, &ChangeSignal::raise);
    QObject::connect(state.daemon(), &DaemonClient::isInstallingChanged, changed, &ChangeSignal::raise);
    QObject::connect(state.daemon(), &DaemonClient::isManagedOutsideChanged, changed, &ChangeSignal::raise);
    // These objects are known only as QObject, so their notify signals are found at run time; a
    // null one is skipped.
    for (QObject* object : {others.loginItem, others.notifier, others.updater}) forwardNotifications(object, changed);
}

}  // namespace kestrand::ui
