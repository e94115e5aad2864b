/*
 * Answers the settings screen from plain members: words and texts become service and filter states
 * on each read, and ages in days or minutes are counted back from now_. Commands are noted in
 * calls_; checks wait for finishCheck(), while release changes are answered at once or held for
 * replyRelease(). Changes raise changed(), which the constructor links to the services' own
 * signal. The constructor also installs the static hooks, and the destructor takes them out.
 */
#include "SettingsFixture.h"

#include <QDateTime>

#include "app/core/ProtectionLevel.h"
#include "app/ui/common/logic/MinuteClock.h"
#include "app/ui/settings/logic/SettingsServicesProvider.h"
#include "platform/Calendar.h"

namespace kestrand::ui::testing {

namespace {

// Has to be the zone that the constructor installs, or times built here would be read in another
// zone by code that uses the zone source.
const Calendar& berlin() {
    static const Calendar calendar = Calendar::inZone("Europe/Berlin");
    return calendar;
}

// The first equal word wins, case included. A word not in the table gives the fallback, so a
// misspelled status reads as unknown in both uses below.
template <typename Kind>
Kind kindOf(const QString& word, std::initializer_list<std::pair<const char*, Kind>> words, Kind fallback) {
    for (const auto& [w, kind] : words) {
        if (word == QLatin1String(w)) return kind;
    }
    return fallback;
}

}  // namespace

SettingsFixture::SettingsFixture(QObject* parent) : QObject(parent) {
    installSettingsServices(this);
    Calendar::setZoneSource([] { return std::string("Europe/Berlin"); });
    connect(this, &SettingsFixture::changed, &settingsServicesChanged(), &ChangeSignal::raise);
    setNowText(QStringLiteral("2026-12-14T10:00:00"));
}

SettingsFixture::~SettingsFixture() {
    installSettingsServices(nullptr);
    MinuteClock::installScreenClock({});
    Calendar::setZoneSource({});
}

void SettingsFixture::touched() { emit changed(); }

void SettingsFixture::record(const char* call) {
    calls_ << QString::fromLatin1(call);
    touched();
}

void SettingsFixture::startSetupCommand(const char* call, bool& busy) {
    // The flag is set before record() raises changed(), so a reader woken by it finds the command
    // busy already; when replies are not held, it stays as it was.
    if (holdsSetupReplies_) busy = true;
    record(call);
}

void SettingsFixture::replySetup() {
    serviceBusy_ = false;
    filterBusy_ = false;
    touched();
}

void SettingsFixture::setNowText(const QString& text) {
    nowText_ = text;
    const QDateTime local = QDateTime::fromString(text, Qt::ISODate);
    if (const auto moment = berlin().date(local.date().year(), local.date().month(), local.date().day(),
                                          local.time().hour(), local.time().minute())) {
        // now_ is kept beside the clock because the release and the last update check are counted
        // back from it. Hours and minutes of the text are passed on, its seconds are not.
        now_ = *moment;
        const Date fixed = now_;
        MinuteClock::installScreenClock([fixed] { return fixed; });
    }
    touched();
}

ServiceState SettingsFixture::service() const {
    using K = ServiceState::Kind;
    ServiceState state;
    state.kind = kindOf<K>(serviceStatus_,
                           {{"connected", K::connected}, {"damaged", K::damaged}, {"failed", K::failed},
                            {"unknown", K::unknown}, {"notInstalled", K::notInstalled}, {"notRunning", K::notRunning},
                            {"needsApproval", K::needsApproval}},
                           K::unknown);
    state.text = serviceText_.toStdString();
    state.damage.reason = serviceText_.toStdString();
    state.saveProblem = serviceSaveProblem_.toStdString();
    return state;
}

FilterState SettingsFixture::filter() const {
    using K = FilterState::Kind;
    return {kindOf<K>(filterStatus_,
                      {{"failed", K::failed}, {"unknown", K::unknown}, {"off", K::off},
                       {"waitingForApproval", K::waitingForApproval},
                       {"needsApplicationsFolder", K::needsApplicationsFolder}, {"on", K::on}},
                      K::unknown),
            filterText_.toStdString()};
}

FilterHealth SettingsFixture::filterHealth() const {
    return filterHealthFromRaw(health_.toStdString()).value_or(FilterHealth::unknown);
}

// The app core's own summary of the three inputs.
ProtectionLevel SettingsFixture::protectionLevel() const {
    // The number is carried over as it is, so both enums must give their kinds the same values; a
    // kind inserted in one alone would shift the rest without a compile error. The filter's kinds
    // are matched by name below, but the result is again carried over by number.
    const auto daemon = static_cast<DaemonStatus::Kind>(static_cast<int>(service().kind));
    FilterStatus::Kind filterKind = FilterStatus::Kind::unknown;
    switch (filter().kind) {
    case FilterState::Kind::failed: filterKind = FilterStatus::Kind::failed; break;
    case FilterState::Kind::unknown: filterKind = FilterStatus::Kind::unknown; break;
    case FilterState::Kind::off: filterKind = FilterStatus::Kind::off; break;
    case FilterState::Kind::waitingForApproval: filterKind = FilterStatus::Kind::waitingForApproval; break;
    case FilterState::Kind::needsApplicationsFolder: filterKind = FilterStatus::Kind::needsApplicationsFolder; break;
    case FilterState::Kind::on: filterKind = FilterStatus::Kind::on; break;
    }
    return static_cast<ProtectionLevel>(static_cast<int>(kestrand::protectionLevel(filterKind, daemon, filterHealth())));
}

HelpPlaces SettingsFixture::places() const { return {"/opt/kestrand", supportAddress_.toStdString()}; }

void SettingsFixture::checkAgain(std::function<void()> done) {
    calls_ << QStringLiteral("checkAgain");
    checks_done_.push_back(std::move(done));
    touched();
}

void SettingsFixture::finishCheck() {
    // Moved out first: a callback that calls checkAgain() joins the next round instead of growing
    // the vector being walked.
    auto pending = std::move(checks_done_);
    checks_done_.clear();
    for (auto& done : pending) done();
    touched();
}

// A negative count means no release. Otherwise it started at 9:00 Berlin time that many days
// before now_: with now at 2026-12-14T10:00 and a count of 2, on 2026-12-12 at 9:00.
std::optional<HardLockRelease> SettingsFixture::release() const {
    if (releaseStartedDaysAgo_ < 0) return std::nullopt;
    const auto day = berlin().addingDays(-releaseStartedDaysAgo_, now_);
    if (!day) return std::nullopt;
    const auto started = berlin().setting(9, 0, *day);
    if (!started) return std::nullopt;
    return HardLockRelease{*started, confirmedDays_};
}

std::optional<std::string> SettingsFixture::releaseFailure() const {
    if (releaseFailure_.isEmpty()) return std::nullopt;
    return releaseFailure_.toStdString();
}

void SettingsFixture::changeRelease(HardLockRelease::Action action, std::function<void()> done) {
    calls_ << QStringLiteral("release ") + QString::fromStdString(HardLockRelease::rawValue(action));
    // The answer applies what the service does with a start or a
    // confirmation: today counts as confirmed.
    auto answer = [this, action, done = std::move(done)] {
        // Checked when the answer runs, not when the command is sent: of two held starts, the
        // first sets the count to 0 with one confirmed day, and the second finds a release and
        // changes nothing. A confirmation after that makes it two days.
        if (action == HardLockRelease::Action::confirm && releaseStartedDaysAgo_ >= 0) ++confirmedDays_;
        // A start begins today with today confirmed.
        if (action == HardLockRelease::Action::start && releaseStartedDaysAgo_ < 0) {
            releaseStartedDaysAgo_ = 0;
            confirmedDays_ = 1;
        }
        if (done) done();
    };
    if (holdsReleaseReplies_) {
        release_replies_.push_back(std::move(answer));
    } else {
        answer();
    }
    touched();
}

void SettingsFixture::replyRelease() {
    if (release_replies_.empty()) return;
    auto done = std::move(release_replies_.front());
    // Removed before it runs, so a change made from done waits behind the ones already held.
    release_replies_.erase(release_replies_.begin());
    if (done) done();
    touched();
}

void SettingsFixture::askConfirmation(const ConfirmationText& text, std::function<void()> action) {
    questionTitle_ = QString::fromStdString(text.title);
    questionAction_ = std::move(action);
    touched();
}

void SettingsFixture::confirm() {
    auto action = std::move(questionAction_);
    questionAction_ = nullptr;
    questionTitle_.clear();
    if (action) action();
    touched();
}

void SettingsFixture::cancel() {
    questionAction_ = nullptr;
    questionTitle_.clear();
    touched();
}

std::optional<std::string> SettingsFixture::loginItemFailure() const {
    if (loginFailure_.isEmpty()) return std::nullopt;
    return loginFailure_.toStdString();
}

std::optional<Date> SettingsFixture::lastUpdateCheck() const {
    if (lastCheckMinutesAgo_ < 0) return std::nullopt;
    // Minutes become seconds back from now_: 5 gives 300 seconds earlier, 0 gives now_ itself.
    return now_.adding(-60.0 * lastCheckMinutesAgo_);
}

std::optional<std::string> SettingsFixture::appInfoText() const {
    // Fixed JSON text, so the version does not follow the build under test.
    return std::string(R"({"CFBundleShortVersionString": "0.1", "CFBundleVersion": "8"})");
}

}  // namespace kestrand::ui::testing
