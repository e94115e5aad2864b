#pragma once
// The Schedules screen's C++ types as QML sees them (Kestrand.Schedules):
// the screen's view model on the installed ScheduleCommands, the editor's
// model as its property type, and the time picker's arithmetic.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqml.h>

#include "app/ui/schedules/logic/ScheduleCommandsProvider.h"
#include "app/ui/schedules/logic/ScheduleEditorModel.h"
#include "app/ui/schedules/logic/SchedulesScreenModel.h"

namespace kestrand::ui {

class SchedulesScreen : public SchedulesScreenModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(SchedulesScreenModel)

public:
    explicit SchedulesScreen(QObject* parent = nullptr);
};

struct ScheduleEditorModelForeign {
    Q_GADGET
    QML_FOREIGN(kestrand::ui::ScheduleEditorModel)
    QML_ANONYMOUS
};

// Minutes of the day in, minutes of the day out: what the time field shows
// and what a pick in its columns makes of the time.
class Times : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString title(int minutes) const;
    Q_INVOKABLE QString cellText(int value) const;
    Q_INVOKABLE QVariantList hourValues() const;
    Q_INVOKABLE QVariantList minuteValues() const;
    Q_INVOKABLE int chosenHour(int minutes) const;
    Q_INVOKABLE int chosenMinute(int minutes) const;
    Q_INVOKABLE int pickHour(int minutes, int hour) const;
    Q_INVOKABLE int pickMinute(int minutes, int minute) const;
    // The keyboard's cell in a column (an index, -1 for none).
    Q_INVOKABLE int startCell(const QVariantList& values, int chosen) const;
    Q_INVOKABLE int keyCell(const QVariantList& values, int chosen, int current, int step) const;
};

}  // namespace kestrand::ui
