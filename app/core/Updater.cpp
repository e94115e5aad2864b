/*
 * Mirrors the backend's settings and dates as properties and holds installs back while the bundle
 * carries the immutable flag. The backend exists only after start(): before it, checkNow does
 * nothing and setAutomaticChecks changes just the mirrored value, which start() then replaces with
 * the backend's. The backend calls back through didFinishUpdateCycle, which reads the last check
 * date again.
 */
#include "app/core/Updater.h"

#include <QPointer>

#include "app/core/NullUpdateBackend.h"
#include "app/core/linux/ImmutableFlag.h"
#include "messages/InstallLayout.h"

namespace kestrand {

Updater::Updater(std::filesystem::path bundle, BackendFactory makeBackend, Wait wait, QObject* parent)
    : QObject(parent),
      bundle_(std::move(bundle)),
      makeBackend_(std::move(makeBackend)),
      wait_(std::move(wait)),
      waits_(ContinuousClock::system()) {}

Updater::Updater(std::filesystem::path bundle, BackendFactory makeBackend, ContinuousClock& continuous,
                 QObject* parent)
    : QObject(parent), bundle_(std::move(bundle)), makeBackend_(std::move(makeBackend)), waits_(continuous) {}

Updater::~Updater() = default;

Updater& Updater::shared() {
    // The instance is never deleted, so its destructor does not run at exit. The backend's
    // callback holds a QPointer and does nothing once its updater is gone.
    static auto* instance = new Updater(InstallLayout::ofRunningProgram().prefix(), [](Updater& updater) {
        QPointer<Updater> target(&updater);
        return std::make_unique<NullUpdateBackend>([target] {
            if (target) target->didFinishUpdateCycle();
        });
    });
    return *instance;
}

QDateTime Updater::lastCheckTime() const {
    if (!lastCheck_) return {};
    // Seconds become whole milliseconds: 1.5 gives 1500.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(lastCheck_->unixSeconds() * 1000.0));
}

void Updater::start() {
    // A second start keeps the first backend. When the factory returns null, a later start asks it
    // again.
    if (controller_) return;
    controller_ = makeBackend_(*this);
    if (!controller_) return;
    const bool automatic = controller_->automaticChecks();
    if (automatic != automaticChecks_) {
        automaticChecks_ = automatic;
        emit automaticChecksChanged();
    }
    setLastCheck(controller_->lastCheckDate());
}

void Updater::setAutomaticChecks(bool on) {
    // The backend gets the value even if the mirror already holds it; only the signal depends on a
    // change.
    if (controller_) controller_->setAutomaticChecks(on);
    if (on == automaticChecks_) return;
    automaticChecks_ = on;
    emit automaticChecksChanged();
}

void Updater::checkNow() {
    if (!controller_) return;
    controller_->checkForUpdates();
    if (controller_->leavesUpdatesToPackageManager()) setCheckNote(packageManagerNote);
}

void Updater::dismissCheckNote() { setCheckNote({}); }

void Updater::setCheckNote(std::string note) {
    if (note == checkNote_) return;
    checkNote_ = std::move(note);
    emit checkNoteChanged();
}

bool Updater::isAppLocked() const { return hasImmutableFlag(bundle_); }

void Updater::setLastCheck(std::optional<Date> date) {
    if (date == lastCheck_) return;
    lastCheck_ = date;
    emit lastCheckChanged();
}

void Updater::didFinishUpdateCycle() {
    if (controller_) setLastCheck(controller_->lastCheckDate());
}

std::optional<UpdateError> Updater::refuseWhileLocked(const std::string& version) {
    // The flag is read from the bundle at each call, so the answer follows the lock as it is now.
    if (!isAppLocked()) return std::nullopt;
    log_.notice("A block locks the app. The updater does not offer {}.", version);
    return UpdateError{std::string(updateErrorDomain), updateRefusedWhileLocked, std::string(updateRefusalText)};
}

bool Updater::postponeInstallWhileLocked(const std::string& version, std::function<void()> install) {
    if (!isAppLocked()) return false;
    log_.notice("A block locks the app. The install of {} waits for the end of the lock.", version);
    waitForUnlock(version, std::move(install));
    return true;
}

void Updater::waitForUnlock(std::string version, std::function<void()> install) {
    // The lock was just seen: sleep first, then look again.
    QPointer<Updater> self(this);
    // Each round hands version and install on to the next by move, which is why the lambda is
    // mutable and returns right after. If the updater is destroyed while waiting, the round ends
    // there and install is dropped without being called.
    auto next = [self, version = std::move(version), install = std::move(install)]() mutable {
        if (!self) return;
        if (self->isAppLocked()) {
            self->waitForUnlock(std::move(version), std::move(install));
            return;
        }
        self->log_.notice("The lock ended. The install of {} starts.", version);
        install();
    };
    // A wait function given to the constructor takes precedence over the continuous clock.
    if (wait_) {
        wait_(lockPollInterval, std::move(next));
    } else {
        waits_.wait(lockPollInterval, std::move(next));
    }
}

}  // namespace kestrand
