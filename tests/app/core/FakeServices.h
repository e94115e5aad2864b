#pragma once
// Stand-ins for the service manager (the service's registration), the
// filter's unit and the services that follow the plan. Each answers from
// the event loop, as the D-Bus forms do.

#include <QMetaObject>
#include <QObject>

#include <deque>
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
    // What registering does: none succeeds (and enables); an error fails.
    std::optional<PlatformError> registerError;
    // The status after a failed registration.
    std::optional<Status> statusAfterFailure;
    int registerCount = 0;

    void readStatus(std::function<void(Status)> done) override {
        later(this, [this, done] { done(status); });
    }
    void registerService(std::function<void(std::optional<PlatformError>)> done) override {
        ++registerCount;
        later(this, [this, done] {
            if (!registerError) {
                status = Status::enabled;
            } else if (statusAfterFailure) {
                status = *statusAfterFailure;
            }
            done(registerError);
        });
    }
};

class FakeFilterUnit : public QObject, public FilterUnit {
public:
    State state{true, false};
    std::optional<PlatformError> readError;
    std::optional<PlatformError> switchOnError;
    bool fromPrefix = true;
    int readCount = 0;
    int switchOnCount = 0;
    int watchCount = 0;
    std::function<void()> changed;

    void readState(std::function<void(std::variant<State, PlatformError>)> done) override {
        ++readCount;
        later(this, [this, done] {
            if (readError) return done(*readError);
            done(state);
        });
    }
    void switchOn(std::function<void(std::optional<PlatformError>)> done) override {
        ++switchOnCount;
        later(this, [this, done] {
            if (!switchOnError) state = State{true, true};
            done(switchOnError);
        });
    }
    void watchChanges(std::function<void()> onChange) override {
        ++watchCount;
        changed = std::move(onChange);
    }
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
