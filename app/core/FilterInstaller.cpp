/*
 * Keeps a status in step with a system unit and sends that unit its start and restart commands.
 * Switching on is a chain of asynchronous calls: read the state, start the unit if it is off, read
 * again to see whether it runs. The busy flag is held for the length of such a chain and turns
 * away other commands, while reads stay possible. start() sets up the watch whose notices lead
 * back to refresh(), and refresh() may itself begin a switch-on for the keep-on rule. Callbacks
 * hold a QPointer, so an answer that comes after the installer's destruction does nothing.
 */
#include "app/core/FilterInstaller.h"

#include <QMetaObject>

namespace kestrand {

namespace {

// The code the original platform gives an app outside its install folder.
constexpr int outsidePrefixCode = 3;

constexpr const char* didNotStart = "The filter service did not start.";

}  // namespace

FilterInstaller::FilterInstaller(std::unique_ptr<FilterUnit> unit, ContinuousClock& clock, QObject* parent)
    : QObject(parent), unit_(std::move(unit)), clock_(clock) {}

FilterInstaller::~FilterInstaller() = default;

bool FilterInstaller::readTimedOut(const PlatformError& error) {
    if (!unit_->isTransientFailure(error)) return false;
    log_.notice("The app cannot read the filter settings: {} It reads them again.", error.message);
    setStatus(FilterStatus::unknown());
    readAgainLater();
    return true;
}

void FilterInstaller::readAgainLater() {
    // One pending wake-up serves several time-outs. With a delay of 5 s, time-outs at 0 s and 3 s
    // give one read at 5 s, as the second does not push it back.
    if (reread_ && reread_->isPending()) return;
    reread_ = clock_.sleep(rereadDelay, [self = QPointer<FilterInstaller>(this)] {
        if (self) self->refresh();
    });
}

void FilterInstaller::setStatus(FilterStatus status) {
    // The signal comes only with a real change, so repeated reads with the same result stay
    // silent. The other setters work the same way.
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void FilterInstaller::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit isBusyChanged();
}

void FilterInstaller::setManagedOutside(bool managedOutside) {
    if (managedOutside == managedOutside_) return;
    managedOutside_ = managedOutside;
    emit isManagedOutsideChanged();
}

void FilterInstaller::setKeepOn(bool keepOn) {
    const bool wasOn = keepOn_;
    if (keepOn == keepOn_) return;
    keepOn_ = keepOn;
    // True arms one automatic start and false disarms it. Writing true over true returned above,
    // so it does not arm a second one.
    keepOnStartDue_ = keepOn;
    emit keepOnChanged();
    // Queued, so the read begins from the event loop after the setter has returned. Qt discards
    // the call if the installer is destroyed first.
    if (keepOn && !wasOn) QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void FilterInstaller::start() {
    if (isStarted_) return;
    isStarted_ = true;
    emit isStartedChanged();
    // The watch is set before the first read, so a change between the two is not missed.
    unit_->watchChanges([self = QPointer<FilterInstaller>(this)] {
        if (self) self->refresh();
    });
    refresh();
}

void FilterInstaller::refresh() { refresh(std::function<void()>()); }

void FilterInstaller::refresh(std::function<void()> done) {
    unit_->readState([self = QPointer<FilterInstaller>(this), done = std::move(done)](
                         std::variant<FilterUnit::State, PlatformError> read) mutable {
        if (!self) return;
        // Shared ending of every path: refreshed() first, then the caller's `done`. The pointer is
        // tested again because a switch-on may lie between the read and this call.
        auto finish = [self, done = std::move(done)] {
            if (!self) return;
            emit self->refreshed();
            if (done) done();
        };
        if (const auto* error = std::get_if<PlatformError>(&read)) {
            if (self->readTimedOut(*error)) return finish();
            self->log_.error("The app cannot read the filter settings: {}", error->message);
            self->setStatus(FilterStatus::failed(error->message));
            return finish();
        }
        const auto state = std::get<FilterUnit::State>(read);
        self->setManagedOutside(state.managedOutside);
        if (state.managedOutside || (state.installed && state.on)) {
            // Outside a service manager the service's filter health is the
            // only word on the filter.
            self->setStatus(FilterStatus::on());
            return finish();
        }
        // While a command runs, or the unit is not installed, the start stays due for a later
        // refresh.
        if (state.installed && self->keepOn_ && self->keepOnStartDue_ && !self->busy_) {
            // Cleared before the attempt, so a start that fails is not repeated by the refreshes
            // after it. Only a change of keepOn from false to true arms it again.
            self->keepOnStartDue_ = false;
            self->log_.notice("The filter is off during a block. The app turns it on again.");
            return self->turnOn(std::move(finish));
        }
        // A unit that is still off does not wipe out a pending approval, so that status outlives
        // plain refreshes. It gives way to on, failed or unknown.
        if (self->status_.kind() != FilterStatus::Kind::waitingForApproval) self->setStatus(FilterStatus::off());
        finish();
    });
}

void FilterInstaller::activate() {
    log_.notice("The app asks for the filter extension.");
    if (busy_) return;
    if (!unit_->runsFromInstallPrefix()) {
        // A build folder's app must not switch on units that run the
        // installed programs, which it does not belong to.
        return activationFailed(PlatformError{"studio.velno.Kestrand.filter", outsidePrefixCode,
                                              "The app does not run from its install folder.", {}},
                                true);
    }
    switchOn(true, {});
}

void FilterInstaller::turnOn() { turnOn(std::function<void()>()); }

void FilterInstaller::turnOn(std::function<void()> done) {
    // `done` is called even when nothing is sent, because refresh() waits for it before it reports
    // refreshed().
    if (busy_) {
        if (done) done();
        return;
    }
    if (!unit_->runsFromInstallPrefix()) {
        setStatus(FilterStatus::needsApplicationsFolder());
        if (done) done();
        return;
    }
    switchOn(false, std::move(done));
}

// Callers must have tested busy_ and the install prefix first, as neither is looked at here. While
// the installer lives, each path calls `end` once; a path that skipped it would leave the
// installer busy for good.
void FilterInstaller::switchOn(bool byPerson, std::function<void()> done) {
    setBusy(true);
    auto end = [self = QPointer<FilterInstaller>(this), done = std::move(done)] {
        if (!self) return;
        // Busy is released before `done`, so a listener to refreshed() can send the next command
        // at once.
        self->setBusy(false);
        if (done) done();
    };
    unit_->readState([self = QPointer<FilterInstaller>(this), byPerson, end = std::move(end)](
                         std::variant<FilterUnit::State, PlatformError> read) mutable {
        if (!self) return;
        if (const auto* error = std::get_if<PlatformError>(&read)) {
            // A time-out has already set the status to unknown and planned a new read, so only
            // other errors are reported as failures.
            if (!self->readTimedOut(*error)) self->turnOnFailed(*error);
            return end();
        }
        const auto state = std::get<FilterUnit::State>(read);
        self->setManagedOutside(state.managedOutside);
        if (state.managedOutside || state.on) {
            // Running already (or not the app's to start): a start would
            // change nothing.
            self->setStatus(FilterStatus::on());
            return end();
        }
        self->unit_->switchOn(byPerson, [self, byPerson, end = std::move(end)](std::optional<PlatformError> error) mutable {
            if (!self) return;
            // `end` travels on into switchedOn, so the installer stays busy through the confirming
            // read.
            if (!error) return self->switchedOn(byPerson, std::move(end));
            // A command that timed out may yet have been carried out: the
            // unit is read again once the manager answers.
            if (self->unit_->isTransientFailure(*error)) self->readAgainLater();
            // A refusal counts as waiting for approval only after a person's action. The automatic
            // start asks nobody, so there a refusal ends as failed.
            if (byPerson && self->unit_->isAuthorisationRefusal(*error)) {
                self->log_.notice("The filter extension waits for approval.");
                self->setStatus(FilterStatus::waitingForApproval());
            } else if (byPerson) {
                self->activationFailed(*error, false);
            } else {
                self->turnOnFailed(*error);
            }
            end();
        });
    });
}

void FilterInstaller::switchedOn(bool byPerson, std::function<void()> done) {
    if (byPerson) log_.notice("The filter extension is installed. Result {}.", 0);
    // systemd has finished the start job; only a unit that is active now
    // counts as on.
    unit_->readState([self = QPointer<FilterInstaller>(this), done = std::move(done)](
                         std::variant<FilterUnit::State, PlatformError> read) mutable {
        if (!self) return;
        if (const auto* error = std::get_if<PlatformError>(&read)) {
            if (!self->readTimedOut(*error)) self->turnOnFailed(*error);
        } else if (const auto state = std::get<FilterUnit::State>(read); state.on || state.managedOutside) {
            self->setStatus(FilterStatus::on());
            self->log_.notice("The filter is on.");
        } else {
            // The start was answered without an error, yet the unit is neither active nor managed
            // outside: the status becomes failed with the didNotStart text.
            self->turnOnFailed(PlatformError{"studio.velno.Kestrand.filter", 0, didNotStart, "the unit is not active"});
        }
        done();
    });
}

void FilterInstaller::restart() {
    if (busy_) return;
    if (!unit_->runsFromInstallPrefix()) {
        setStatus(FilterStatus::needsApplicationsFolder());
        return;
    }
    // This is the value of the last successful read; before the first one it is false.
    if (managedOutside_) {
        log_.notice("No service manager runs the filter here, so the app cannot restart it.");
        return;
    }
    log_.notice("The app restarts the filter.");
    setBusy(true);
    unit_->restart([self = QPointer<FilterInstaller>(this)](std::optional<PlatformError> error) {
        if (!self) return;
        // A refusal leaves the status to the refresh below, which finds the unit as it is.
        if (error && self->unit_->isAuthorisationRefusal(*error)) {
            // The filter still runs as it did; the step says what to run.
            self->log_.notice("The filter restart waits for an administrator.");
        } else if (error) {
            self->log_.error("The filter does not restart: {}", error->fullDescription());
            self->setStatus(FilterStatus::failed(error->message));
        } else {
            self->log_.notice("The filter has restarted.");
        }
        // Read after every outcome, as a restart can change the unit's state either way. Busy is
        // held until the read is over, which keeps refresh() from sending a keep-on start in
        // between. Listeners to refreshed() therefore still see isBusy true here, unlike after a
        // switch-on.
        self->refresh([self] {
            if (self) self->setBusy(false);
        });
    });
}

void FilterInstaller::activationFailed(const PlatformError& error, bool outsidePrefix) {
    log_.error("The filter extension does not install: {}", error.fullDescription());
    setStatus(outsidePrefix ? FilterStatus::needsApplicationsFolder() : FilterStatus::failed(error.message));
}

// Also serves a person's activation when a read before or after the start fails, so its log line
// does not tell who asked.
void FilterInstaller::turnOnFailed(const PlatformError& error) {
    log_.error("The filter does not turn on: {}", error.message);
    setStatus(FilterStatus::failed(error.message));
}

void FilterInstaller::openFilterSettings() { activate(); }

}  // namespace kestrand
