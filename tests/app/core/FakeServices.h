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
};

class FakeFilterUnit : public QObject, public FilterUnit {
public:
    // What a start does, as systemd can: the unit comes up; the start job
    // fails; the job ends but the unit never becomes active; or no answer.
    enum class Start { runs, jobFails, neverRuns, hangs };

    State state{true, false};
    std::optional<PlatformError> readError;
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
        later(this, [this, done] {
            if (readError) return done(*readError);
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
