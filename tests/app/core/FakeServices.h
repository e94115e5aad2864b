#pragma once
// Stand-ins for the service manager (the service's registration), the
// filter's unit and the services that follow the plan. Each answers from
// the event loop, as the D-Bus forms do.

#include <QMetaObject>
#include <QObject>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "app/core/FilterUnit.h"
#include "app/core/PlanFollowers.h"
#include "app/core/ServiceRegistration.h"

namespace kestrand::test {

inline void later(QObject* context, std::function<void()> work) {
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

// A call to the service manager that was not answered in time.
inline PlatformError managerTimeOut() {
    return PlatformError{"org.freedesktop.DBus.Error.NoReply", 0, "The service manager did not answer in time.", {}};
}

inline bool isManagerTimeOut(const PlatformError& error) { return error.domain == managerTimeOut().domain; }

class FakeServiceRegistration : public QObject, public ServiceRegistration {
public:
    Status status = Status::enabled;
    // What registering does: none succeeds (and enables and starts); an
    // error fails.
    std::optional<PlatformError> registerError;
    // The status after a failed registration.
    std::optional<Status> statusAfterFailure;
    // As a service manager that never answers: registering never ends.
    bool registerHangs = false;
    // Runs after a successful registration, as the started service would.
    std::function<void()> onStarted;
    int registerCount = 0;
    std::vector<bool> interactiveFlags;

    void readStatus(std::function<void(Status)> done) override {
        later(this, [this, done] { done(status); });
    }
    void registerService(bool interactive, std::function<void(std::optional<PlatformError>)> done) override {
        ++registerCount;
        interactiveFlags.push_back(interactive);
        if (registerHangs) return;
        later(this, [this, done] {
            if (!registerError) {
                status = Status::enabled;
                if (onStarted) onStarted();
            } else if (statusAfterFailure) {
                status = *statusAfterFailure;
            }
            done(registerError);
        });
    }
    bool isTransientFailure(const PlatformError& error) const override { return isManagerTimeOut(error); }
};

class FakeFilterUnit : public QObject, public FilterUnit {
public:
    // What a start does, as systemd can: the unit comes up; the start job
    // fails; the job ends but the unit never becomes active; or no answer.
    enum class Start { runs, jobFails, neverRuns, hangs };

    State state{true, false};
    std::optional<PlatformError> readError;
    // The outcomes of the next reads, in order (none: the state); then
    // readError decides again.
    std::deque<std::optional<PlatformError>> nextReads;
    std::optional<PlatformError> switchOnError;
    Start start = Start::runs;
    std::optional<PlatformError> restartError;
    bool fromPrefix = true;
    std::filesystem::path prefix = "/opt/kestrand";
    int readCount = 0;
    int switchOnCount = 0;
    int restartCount = 0;
    int watchCount = 0;
    std::vector<bool> interactiveFlags;
    std::function<void()> changed;

    void readState(std::function<void(std::variant<State, PlatformError>)> done) override {
        ++readCount;
        std::optional<PlatformError> error = readError;
        if (!nextReads.empty()) {
            error = nextReads.front();
            nextReads.pop_front();
        }
        later(this, [this, done, error] {
            if (error) return done(*error);
            done(state);
        });
    }
    void switchOn(bool interactive, std::function<void(std::optional<PlatformError>)> done) override {
        ++switchOnCount;
        interactiveFlags.push_back(interactive);
        if (start == Start::hangs && !switchOnError) return;
        later(this, [this, done] {
            if (switchOnError) return done(switchOnError);
            if (start == Start::jobFails) {
                return done(PlatformError{"studio.velno.Kestrand.systemd.JobFailed", 0, "The service did not start.", {}});
            }
            if (start == Start::runs) state = State{true, true};
            done(std::nullopt);
        });
    }
    void restart(std::function<void(std::optional<PlatformError>)> done) override {
        ++restartCount;
        later(this, [this, done] { done(restartError); });
    }
    void watchChanges(std::function<void()> onChange) override {
        ++watchCount;
        changed = std::move(onChange);
    }
    std::filesystem::path installPrefix() const override { return prefix; }
    bool runsFromInstallPrefix() const override { return fromPrefix; }
    bool isAuthorisationRefusal(const PlatformError& error) const override {
        return error.domain == "org.freedesktop.DBus.Error.AccessDenied";
    }
    bool isTransientFailure(const PlatformError& error) const override { return isManagerTimeOut(error); }
};

class RecordingBlockPage : public BlockPageUpdates {
public:
    std::vector<BlockPlan> plans;
    void update(const BlockPlan& plan) override { plans.push_back(plan); }
};

class RecordingScheduleNotifier : public ScheduleUpdates {
public:
    int updates = 0;
    std::vector<Schedule> lastSchedules;
    void update(const std::vector<Schedule>& schedules, const std::vector<SiteList>&) override {
        ++updates;
        lastSchedules = schedules;
    }
};

}  // namespace kestrand::test
