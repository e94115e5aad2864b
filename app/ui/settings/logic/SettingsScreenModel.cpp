/*
 * Turns the state behind SettingsServices into strings, flags and maps for QML, and turns clicks
 * back into commands on it. The texts and maps are built anew at each read, so a change shows only
 * once changed() makes QML read again; reload(), the minute clock and the release flow emit it. A
 * release click goes through act(), then a confirmation if the action has a question, then
 * sendRelease(), which holds releaseBusy_ until the answer arrives. The callbacks watch the model
 * through a QPointer, since it may be gone by then.
 */
#include "app/ui/settings/logic/SettingsScreenModel.h"

#include <QPointer>

#include "app/core/linux/TimeLocale.h"
#include "app/ui/settings/logic/GeneralTexts.h"
#include "app/ui/settings/logic/ReleaseCardText.h"

namespace kestrand::ui {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QString toneWord(StatusBadge::Tone tone) {
    switch (tone) {
    case StatusBadge::Tone::ok: return "ok";
    case StatusBadge::Tone::alert: return "alert";
    case StatusBadge::Tone::neutral: break;
    }
    return "neutral";
}

// `fix` says only whether there is something to fix; which fix it is stays in C++, and fixFilter()
// and fixService() work it out again at the click.
QVariantMap rowMap(const StatusRowText& row, bool busy = false) {
    return {{"badge", qt(row.badge.title)},
            {"tone", toneWord(row.badge.tone)},
            {"message", qt(row.message)},
            {"fix", row.fix != StatusRowText::Fix::none},
            {"busy", busy}};
}

}  // namespace

// An empty locale means the user's own time locale, looked up once here and kept. The services are
// held by reference and must outlive the model.
SettingsScreenModel::SettingsScreenModel(SettingsServices& services, MinuteClock::Clock clock, QString locale,
                                         QObject* parent)
    : QObject(parent), services_(services), clock_(std::move(clock)),
      locale_(locale.isEmpty() ? QString::fromStdString(userTimeLocale()) : std::move(locale)) {
    // Some results depend on clock_.now(), so a new minute has to make QML read again even when no
    // service reported a change.
    connect(&clock_, &MinuteClock::minute, this, &SettingsScreenModel::reload);
}

QString SettingsScreenModel::headerTitle() const { return qt(ProtectionStatusText::header(services_.protectionLevel()).title); }

QString SettingsScreenModel::headerText() const { return qt(ProtectionStatusText::header(services_.protectionLevel()).text); }

bool SettingsScreenModel::alerting() const { return ProtectionStatusText::isAlerting(services_.protectionLevel()); }

QString SettingsScreenModel::circle() const {
    switch (ProtectionStatusText::header(services_.protectionLevel()).circle) {
    case ProtectionHeader::Circle::accent: return "accent";
    case ProtectionHeader::Circle::success: return "success";
    case ProtectionHeader::Circle::tertiary: break;
    }
    return "tertiary";
}

QVariantMap SettingsScreenModel::filterRow() const {
    return rowMap(ProtectionStatusText::filterRow(services_.filter(), services_.filterHealth(), services_.service(),
                                                  services_.places()),
                  services_.filterBusy());
}

QVariantMap SettingsScreenModel::serviceRow() const { return rowMap(ProtectionStatusText::serviceRow(services_.service())); }

void SettingsScreenModel::fixFilter() {
    // The command under way answers first: one click, one command.
    if (services_.filterBusy()) return;
    // The row is worked out once, and both tests below read this copy. Even if turnOnFilter()
    // changed the state at once, the second test would not send a restart as well.
    const auto row = ProtectionStatusText::filterRow(services_.filter(), services_.filterHealth(), services_.service(),
                                                     services_.places());
    if (row.fix == StatusRowText::Fix::turnOnFilter) services_.turnOnFilter();
    if (row.fix == StatusRowText::Fix::restartFilter) services_.restartFilter();
}

void SettingsScreenModel::fixService() {
    if (ProtectionStatusText::serviceRow(services_.service()).fix == StatusRowText::Fix::showSetup) services_.showSetup();
}

bool SettingsScreenModel::showsHardLocks() const {
    // A release keeps the section visible even when no long hard lock is left at the clock's time.
    return services_.release().has_value() || services_.hasLongHardLock(clock_.now());
}

QVariantMap SettingsScreenModel::release() const {
    const ReleaseCardState state = ReleaseCardText::state(services_.release(), clock_.now(), Calendar::current());
    QVariantList buttons;
    for (const ReleaseButton& button : state.buttons) {
        buttons.append(QVariantMap{{"title", qt(button.title)},
                                   {"filled", button.filled},
                                   {"action", qt(HardLockRelease::rawValue(button.action))}});
    }
    // Without dots, default counts fill the map so that its keys stay the same for QML; hasDots
    // tells whether they count.
    const ReleaseDots dots = state.dots.value_or(ReleaseDots{});
    return {{"statusLine", qt(state.statusLine.value_or(""))},
            {"explanation", qt(state.explanation)},
            {"buttons", buttons},
            {"hasDots", state.dots.has_value()},
            {"confirmed", dots.confirmed},
            {"ringed", dots.ringed},
            {"dotsLabel", qt(ReleaseCardText::dotsLabel(dots.confirmed))},
            {"failure", qt(services_.releaseFailure().value_or(""))}};
}

void SettingsScreenModel::act(const QString& word) {
    // An unknown word gives no action and is dropped. The comparison below relies on the enum's
    // order: whatever is declared after `finish` is refused, so a new action for the screens has
    // to stand before it.
    const auto action = HardLockRelease::actionFromRaw(word.toStdString());
    // The screens never send the debug words.
    if (!action || *action > HardLockRelease::Action::finish || releaseBusy_) return;
    if (const auto question = ReleaseCardText::question(*action)) {
        QPointer<SettingsScreenModel> self(this);
        SettingsServices* services = &services_;
        // releaseBusy_ stays false while the question is open. If the model is gone when the
        // person confirms, the command is still sent, through the plain services pointer and
        // without a callback, so the services must outlive an open question.
        services_.askConfirmation(*question, [self, services, action = *action] {
            if (self) {
                self->sendRelease(action);
            } else {
                services->changeRelease(action, {});
            }
        });
        return;
    }
    sendRelease(*action);
}

void SettingsScreenModel::sendRelease(HardLockRelease::Action action) {
    // act() tested this too, but a confirmation comes later, when another command may be running.
    // Of two questions confirmed in a row, the first sets the flag and the second ends here until
    // `done` has run.
    if (releaseBusy_) return;
    // The flag goes up before the call because `done` may run inside changeRelease(). Set
    // afterwards, it would stay true and block later presses.
    releaseBusy_ = true;
    emit changed();
    QPointer<SettingsScreenModel> self(this);
    services_.changeRelease(action, [self] {
        if (!self) return;
        self->releaseBusy_ = false;
        emit self->changed();
    });
}

QString SettingsScreenModel::loginItemDetail() const {
    return qt(GeneralTexts::loginDetail(services_.loginItemFailure()).value_or(""));
}

QString SettingsScreenModel::notificationsDetail() const {
    return qt(GeneralTexts::notificationDetail(services_.notificationsOn(), services_.notificationsAllowed()).value_or(""));
}

QString SettingsScreenModel::versionText() const { return qt(GeneralTexts::versionText(services_.appInfoText())); }

QString SettingsScreenModel::lastCheckText() const {
    return qt(GeneralTexts::lastCheckText(services_.lastUpdateCheck(), clock_.now(), locale_.toStdString()));
}

QString SettingsScreenModel::updatesNote() const { return qt(GeneralTexts::updatesByPackageManager()); }

void SettingsScreenModel::setLoginItemOn(bool on) { services_.setLoginItemOn(on); }

void SettingsScreenModel::setNotificationsOn(bool on) { services_.setNotificationsOn(on); }

void SettingsScreenModel::setAutomaticChecks(bool on) { services_.setAutomaticChecks(on); }

}  // namespace kestrand::ui
