#include "app/core/FilterInstaller.h"

#include <QMetaObject>

namespace kestrand {

namespace {

// The code the original platform gives an app outside its install folder.
constexpr int outsidePrefixCode = 3;

}  // namespace

FilterInstaller::FilterInstaller(std::unique_ptr<FilterUnit> unit, QObject* parent)
    : QObject(parent), unit_(std::move(unit)) {}

FilterInstaller::~FilterInstaller() = default;

void FilterInstaller::setStatus(FilterStatus status) {
    if (status == status_) return;
    status_ = std::move(status);
    emit statusChanged();
}

void FilterInstaller::setKeepOn(bool keepOn) {
    const bool wasOn = keepOn_;
    if (keepOn == keepOn_) return;
    keepOn_ = keepOn;
    emit keepOnChanged();
    if (keepOn && !wasOn) QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void FilterInstaller::start() {
    if (isStarted_) return;
    isStarted_ = true;
    emit isStartedChanged();
    unit_->watchChanges([self = QPointer<FilterInstaller>(this)] {
        if (self) self->refresh();
    });
    refresh([self = QPointer<FilterInstaller>(this)] {
        if (self && self->status_.kind() == FilterStatus::Kind::on) self->activate();
    });
}

void FilterInstaller::refresh() { refresh(std::function<void()>()); }

void FilterInstaller::refresh(std::function<void()> done) {
    unit_->readState([self = QPointer<FilterInstaller>(this), done = std::move(done)](
                         std::variant<FilterUnit::State, PlatformError> read) mutable {
        if (!self) return;
        auto finish = [self, done = std::move(done)] {
            emit self->refreshed();
            if (done) done();
        };
        if (const auto* error = std::get_if<PlatformError>(&read)) {
            self->log_.error("The app cannot read the filter settings: {}", error->message);
            self->setStatus(FilterStatus::failed(error->message));
            return finish();
        }
        const auto state = std::get<FilterUnit::State>(read);
        if (state.installed && state.on) {
            self->setStatus(FilterStatus::on());
            return finish();
        }
        if (state.installed && self->keepOn_) {
            self->log_.notice("The filter is off during a block. The app turns it on again.");
            return self->turnOn(std::move(finish));
        }
        if (self->status_.kind() != FilterStatus::Kind::waitingForApproval) self->setStatus(FilterStatus::off());
        finish();
    });
}

void FilterInstaller::activate() {
    log_.notice("The app asks for the filter extension.");
    if (!unit_->runsFromInstallPrefix()) {
        // A build folder's app must not switch on units that run the
        // installed programs, which it does not belong to.
        return activationFailed(PlatformError{"studio.velno.Kestrand.filter", outsidePrefixCode,
                                              "The app does not run from its install folder.", {}},
                                true);
    }
    unit_->switchOn([self = QPointer<FilterInstaller>(this)](std::optional<PlatformError> error) {
        if (!self) return;
        if (!error) return self->activationFinished();
        if (self->unit_->isAuthorisationRefusal(*error)) {
            self->log_.notice("The filter extension waits for approval.");
            self->setStatus(FilterStatus::waitingForApproval());
            return;
        }
        self->activationFailed(*error, false);
    });
}

void FilterInstaller::activationFinished() {
    log_.notice("The filter extension is installed. Result {}.", 0);
    turnOn();
}

void FilterInstaller::activationFailed(const PlatformError& error, bool outsidePrefix) {
    log_.error("The filter extension does not install: {}", error.fullDescription());
    setStatus(outsidePrefix ? FilterStatus::needsApplicationsFolder() : FilterStatus::failed(error.message));
}

void FilterInstaller::turnOn() { turnOn(std::function<void()>()); }

void FilterInstaller::turnOn(std::function<void()> done) {
    auto fail = [self = QPointer<FilterInstaller>(this)](const PlatformError& error) {
        self->log_.error("The filter does not turn on: {}", error.message);
        self->setStatus(FilterStatus::failed(error.message));
    };
    auto succeed = [self = QPointer<FilterInstaller>(this)] {
        self->setStatus(FilterStatus::on());
        self->log_.notice("The filter is on.");
    };
    if (!unit_->runsFromInstallPrefix()) {
        setStatus(FilterStatus::needsApplicationsFolder());
        if (done) done();
        return;
    }
    unit_->readState([self = QPointer<FilterInstaller>(this), fail, succeed, done = std::move(done)](
                         std::variant<FilterUnit::State, PlatformError> read) mutable {
        if (!self) return;
        if (const auto* error = std::get_if<PlatformError>(&read)) {
            fail(*error);
            if (done) done();
            return;
        }
        if (std::get<FilterUnit::State>(read).on) {
            // Enabled and running already: switching on again would only
            // ask for the password once more.
            succeed();
            if (done) done();
            return;
        }
        self->unit_->switchOn([self, fail, succeed, done = std::move(done)](std::optional<PlatformError> error) {
            if (!self) return;
            if (error) {
                fail(*error);
            } else {
                succeed();
            }
            if (done) done();
        });
    });
}

void FilterInstaller::openFilterSettings() { activate(); }

}  // namespace kestrand
