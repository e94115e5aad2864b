#pragma once
// The Schedules screen's view model: which content shows (editor, the
// placeholder for a missing plan, the cards or the empty state), the cards
// and template cards, the open draft, and the save, delete and on/off flows
// with their questions. One command at a time: while a save, a delete or an
// on/off change waits for the service, `busy` holds and further presses do
// nothing, so a double click sends one command.
//
// The screen redraws at each minute: tick() (from its own timer, or a test)
// moves `now`, and the cards and the editor recompute their hard locks.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

#include "app/ui/schedules/logic/ScheduleCommands.h"
#include "app/ui/common/logic/MinuteClock.h"
#include "app/ui/schedules/logic/ScheduleEditorModel.h"

namespace kestrand::ui {

class SchedulesScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(bool showsNewButton READ showsNewButton NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QVariantList templates READ templates NOTIFY changed)
    Q_PROPERTY(kestrand::ui::ScheduleEditorModel* editor READ editor NOTIFY editorChanged)

public:
    using Clock = MinuteClock::Clock;

    // The commands must outlive the model. Without a clock the model reads
    // the system clock and redraws at the start of every minute.
    explicit SchedulesScreenModel(ScheduleCommands& commands, Clock clock = {}, QObject* parent = nullptr);

    // "editor", "unavailable", "cards" or "empty".
    QString content() const;
    bool showsNewButton() const;
    bool busy() const { return busy_; }
    QVariantList cards() const;
    QVariantList templates() const;
    ScheduleEditorModel* editor() const { return editor_; }

    Q_INVOKABLE void newSchedule();
    Q_INVOKABLE void chooseTemplate(int index);
    Q_INVOKABLE void edit(const QString& scheduleID);
    // The header's "Back": drops the draft and its edits.
    Q_INVOKABLE void back();
    // A card's switch asks; the switch itself changes nothing.
    Q_INVOKABLE void requestTurn(const QString& scheduleID, bool on);
    Q_INVOKABLE void openList(const QString& listID);

public slots:
    // The app's state changed (plan, schedules or lists).
    void reload();
    // A new minute: recompute the locks at the clock's time.
    void tick() { clock_.tick(); }

signals:
    void changed();
    void editorChanged();
    // openList() asked the Lists screen to show a list: switch to it.
    void listOpened();

private:
    void openEditor(const Schedule& draft);
    void closeEditor();
    void saveDraft();
    void saveNow(const Schedule& schedule);
    void confirmDelete();
    std::optional<Schedule> saved(const Uuid& id) const;
    void setBusy(bool busy);
    void refreshEditorLock();

    ScheduleCommands& commands_;
    MinuteClock clock_;
    bool busy_ = false;
    QPointer<ScheduleEditorModel> editor_;
};

}  // namespace kestrand::ui
