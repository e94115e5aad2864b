/*
 * Forwards the schedule commands to the app state and passes the state's change signals on to the
 * shared one. The adapter caches nothing, so each call works on the state as it is then.
 */
#include "app/ui/schedules/AppStateScheduleCommands.h"

#include "app/ui/schedules/logic/ScheduleCommandsProvider.h"

namespace kestrand::ui {

AppStateScheduleCommands::AppStateScheduleCommands(AppState& state, QObject* parent) : QObject(parent), state_(state) {}

void AppStateScheduleCommands::saveSchedule(const Schedule& schedule, std::function<void(bool)> done) {
    state_.saveSchedule(schedule, std::move(done));
}

void AppStateScheduleCommands::deleteSchedule(const Uuid& id, std::function<void(bool)> done) {
    state_.deleteSchedule(id, std::move(done));
}

void AppStateScheduleCommands::setSchedule(const Schedule& schedule, bool on, std::function<void()> done) {
    // Only the id goes on; edits in the other fields of the given schedule are not sent.
    state_.setSchedule(schedule.id, on, std::move(done));
}

void AppStateScheduleCommands::askConfirmation(const ConfirmationText& text, std::function<void()> action) {
    state_.setConfirmation(Confirmation(QString::fromStdString(text.title), QString::fromStdString(text.message),
                                        QString::fromStdString(text.confirmTitle),
                                        QString::fromStdString(text.cancelTitle), std::move(action)));
}

void installAppStateScheduleCommands(AppState& state) {
    // The state is also the QObject parent and deletes the adapter. The provider keeps just a
    // plain pointer to it.
    auto* commands = new AppStateScheduleCommands(state, &state);
    installScheduleCommands(commands);
    ChangeSignal* changed = &scheduleCommandsChanged();
    // The braced list compiles only while all three signals have the same member pointer type.
    for (auto signal : {&AppState::planChanged, &AppState::schedulesChanged, &AppState::listsChanged}) {
        QObject::connect(&state, signal, changed, &ChangeSignal::raise);
    }
}

}  // namespace kestrand::ui
