/*
 * Lets QML create the schedules screen without arguments and reach the time picker's functions.
 * The screen finds its commands while its base class is being constructed, installing the app
 * state's adapter if none is there yet. Times keeps no state: it wraps plain minutes in TimeOfDay,
 * calls TimePicking and unwraps the result.
 */
#include "app/ui/schedules/SchedulesQml.h"

#include "app/ui/kit/KitEngine.h"
#include "app/ui/schedules/AppStateScheduleCommands.h"
#include "app/ui/schedules/logic/TimePicking.h"

namespace kestrand::ui {

namespace {

std::vector<int> numbers(const QVariantList& values) {
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(values.size()));
    // toInt gives 0 for a value that isn't a number, so no entry is dropped and cell indexes still
    // match the QML list.
    for (const QVariant& value : values) out.push_back(value.toInt());
    return out;
}

// The app's entry offers its state object to QML; the first screen that
// finds no commands installed puts the adapter over it in place.
ScheduleCommands& commandsForScreen() {
    // Commands installed earlier, such as a fixture, stay in place, and a second screen doesn't
    // add another adapter with its own signal connections.
    if (!hasInstalledScheduleCommands()) {
        // If the object isn't an AppState, the cast gives null and the fallback commands are
        // returned below; the next screen tries again.
        if (auto* state = qobject_cast<AppState*>(coreObject("AppState"))) installAppStateScheduleCommands(*state);
    }
    return installedScheduleCommands();
}

}  // namespace

SchedulesScreen::SchedulesScreen(QObject* parent) : SchedulesScreenModel(commandsForScreen(), {}, parent) {
    // With this as the receiver, Qt drops the connection when the screen is destroyed, though the
    // signal object lives on.
    connect(&scheduleCommandsChanged(), &ChangeSignal::changed, this, &SchedulesScreenModel::reload);
}

QString Times::title(int minutes) const { return QString::fromStdString(TimePicking::title(TimeOfDay(minutes))); }

QString Times::cellText(int value) const { return QString::fromStdString(TimePicking::cellText(value)); }

QVariantList Times::hourValues() const {
    QVariantList values;
    for (int value : TimePicking::hourValues()) values.append(value);
    return values;
}

QVariantList Times::minuteValues() const {
    QVariantList values;
    for (int value : TimePicking::minuteValues()) values.append(value);
    return values;
}

int Times::chosenHour(int minutes) const { return TimePicking::chosenHour(TimeOfDay(minutes)); }

int Times::chosenMinute(int minutes) const { return TimePicking::chosenMinute(TimeOfDay(minutes)); }

int Times::pickHour(int minutes, int hour) const { return TimePicking::pickHour(TimeOfDay(minutes), hour).minutes(); }

int Times::pickMinute(int minutes, int minute) const {
    return TimePicking::pickMinute(TimeOfDay(minutes), minute).minutes();
}

int Times::startCell(const QVariantList& values, int chosen) const { return TimePicking::startCell(numbers(values), chosen); }

int Times::keyCell(const QVariantList& values, int chosen, int current, int step) const {
    return TimePicking::keyCell(numbers(values), chosen, current, step);
}

}  // namespace kestrand::ui
