#pragma once
// The Schedules screen's commands over the app's state object: its plan
// mirror, lists and hard-lock query, its schedule commands and its
// confirmation dialog. The app's entry installs one for the life of the
// process (installAppStateScheduleCommands).

#include <QObject>

#include "app/core/AppState.h"
#include "app/ui/schedules/logic/ScheduleCommands.h"

namespace kestrand::ui {

class AppStateScheduleCommands : public QObject, public ScheduleCommands {
    Q_OBJECT

public:
    explicit AppStateScheduleCommands(AppState& state, QObject* parent = nullptr);

    bool hasPlan() const override { return state_.hasPlan(); }
    std::vector<Schedule> schedules() const override { return state_.scheduleList(); }
    std::vector<SiteList> lists() const override { return state_.lists(); }
    std::optional<Date> lockedUntil(const Schedule& schedule, Date at) const override {
        return state_.lockedUntil(schedule, at);
    }
    void saveSchedule(const Schedule& schedule, std::function<void(bool)> done) override;
    void deleteSchedule(const Uuid& id, std::function<void(bool)> done) override;
    void setSchedule(const Schedule& schedule, bool on, std::function<void()> done) override;
    void askConfirmation(const ConfirmationText& text, std::function<void()> action) override;
    void openList(const Uuid& id) override { state_.setListToOpen(id); }

private:
    AppState& state_;
};

// Makes an adapter (owned by the state) the installed ScheduleCommands and
// raises scheduleCommandsChanged whenever the plan, the schedules or the
// lists change.
void installAppStateScheduleCommands(AppState& state);

}  // namespace kestrand::ui
