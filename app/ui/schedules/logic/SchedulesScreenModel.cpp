/*
 * Drives the Schedules screen: it turns the app's schedules and lists into card data, owns the one
 * open editor, and runs save, delete and switch commands. Cards and templates are built afresh at
 * each read, so a change signal is enough to update them. The editor only asks by signal; this
 * model looks up the saved schedule by id, puts a question where one is needed, sends the command
 * and closes the editor once it is accepted. A busy flag spans each command, and callbacks hold a
 * guarded pointer because the answer may come after the model is gone.
 */
#include "app/ui/schedules/logic/SchedulesScreenModel.h"

#include <QVariantMap>

#include <algorithm>

#include "app/ui/common/logic/ValueFields.h"
#include "app/ui/schedules/logic/ScheduleQuestions.h"
#include "app/ui/schedules/logic/ScheduleTexts.h"

namespace kestrand::ui {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

std::optional<Uuid> uuid(const QString& text) { return Uuid::parse(text.toStdString()); }

}  // namespace

SchedulesScreenModel::SchedulesScreenModel(ScheduleCommands& commands, Clock clock, QObject* parent)
    : QObject(parent), commands_(commands), clock_(std::move(clock)) {
    // A new minute takes the same path as a change in the app's state, since running locks depend
    // on the time.
    connect(&clock_, &MinuteClock::minute, this, &SchedulesScreenModel::reload);
}

QString SchedulesScreenModel::content() const {
    // The open editor comes first, so a plan that goes missing meanwhile does not take the draft
    // off the screen.
    if (editor_) return "editor";
    if (!commands_.hasPlan()) return "unavailable";
    if (!commands_.schedules().empty()) return "cards";
    return "empty";
}

bool SchedulesScreenModel::showsNewButton() const { return !editor_ && !commands_.schedules().empty(); }

QVariantList SchedulesScreenModel::cards() const {
    QVariantList cards;
    const Calendar calendar = Calendar::current();
    const auto lists = commands_.lists();
    for (const Schedule& schedule : commands_.schedules()) {
        // The schedule's lists in its order; ids without a list drop out.
        QVariantList chips;
        for (const Uuid& id : schedule.listIDs) {
            const auto list = std::find_if(lists.begin(), lists.end(), [&](const SiteList& l) { return l.id == id; });
            if (list != lists.end()) chips.append(qtvalues::listFace(*list));
        }
        // The lock is worked out against the model's clock, the same time that words its end
        // below, so the flag and the text agree.
        const auto lockedUntil = commands_.lockedUntil(schedule, clock_.now());
        cards.append(QVariantMap{
            {"id", qt(schedule.id.text())},
            {"title", qt(ScheduleTexts::displayName(schedule))},
            {"hard", schedule.lock.isHard()},
            {"daysText", qt(schedule.daysText())},
            {"timesText", qt(schedule.timesText())},
            {"lists", chips},
            {"isOn", schedule.isOn},
            {"locked", lockedUntil.has_value()},
            {"lockedUntil", lockedUntil ? qt(ScheduleTexts::lockedUntil(*lockedUntil, clock_.now(), calendar)) : QString()},
            {"switchLabel", qt(ScheduleTexts::switchLabel(schedule))},
        });
    }
    return cards;
}

QVariantList SchedulesScreenModel::templates() const {
    QVariantList cards;
    const auto lists = commands_.lists();
    int index = 0;
    for (const Schedule& schedule : Schedule::templates()) {
        std::vector<std::string> names;
        for (const Uuid& id : schedule.listIDs) {
            for (const SiteList& list : lists) {
                // Names follow the order of the template's ids, not that of the app's lists; an id
                // that matches no list adds no name.
                if (list.id == id) names.push_back(list.name);
            }
        }
        const TemplateCardText text = ScheduleTexts::templateCard(schedule, names);
        // The index is the position in Schedule::templates(), which chooseTemplate() takes back,
        // so both must go through the same unfiltered list.
        cards.append(QVariantMap{{"index", index++},
                                 {"title", qt(text.title)},
                                 {"times", qt(text.times)},
                                 {"listsAndLock", qt(text.listsAndLock)}});
    }
    return cards;
}

// Returns a copy, so callers can keep it in a callback while the app's schedules change.
std::optional<Schedule> SchedulesScreenModel::saved(const Uuid& id) const {
    for (const Schedule& schedule : commands_.schedules()) {
        if (schedule.id == id) return schedule;
    }
    return std::nullopt;
}

void SchedulesScreenModel::openEditor(const Schedule& draft) {
    if (editor_) editor_->deleteLater();
    // Whether the draft is new depends on its id alone: an id among the saved schedules means an
    // edit.
    editor_ = new ScheduleEditorModel(draft, !saved(draft.id).has_value(), this);
    editor_->setLists(commands_.lists());
    connect(editor_, &ScheduleEditorModel::saveRequested, this, &SchedulesScreenModel::saveDraft);
    connect(editor_, &ScheduleEditorModel::deleteRequested, this, &SchedulesScreenModel::confirmDelete);
    // Lists and lock are set before editorChanged, so the screen first draws the editor with its
    // final state.
    refreshEditorLock();
    emit editorChanged();
    emit changed();
}

void SchedulesScreenModel::closeEditor() {
    if (!editor_) return;
    // Deletion waits for the event loop, because an answer that comes at once can lead here from
    // within the editor's own saveRequested or deleteRequested signal.
    editor_->deleteLater();
    editor_ = nullptr;
    emit editorChanged();
    emit changed();
}

void SchedulesScreenModel::newSchedule() { openEditor(Schedule::newDraft()); }

void SchedulesScreenModel::chooseTemplate(int index) {
    const auto& templates = Schedule::templates();
    if (index < 0 || static_cast<std::size_t>(index) >= templates.size()) return;
    Schedule copy = templates[static_cast<std::size_t>(index)];
    // A fresh id keeps the copy apart from the template and from earlier copies, so saving adds a
    // schedule instead of replacing one.
    copy.id = Uuid::random();
    openEditor(copy);
}

void SchedulesScreenModel::edit(const QString& scheduleID) {
    const auto id = uuid(scheduleID);
    if (!id) return;
    if (const auto schedule = saved(*id)) openEditor(*schedule);
}

void SchedulesScreenModel::back() { closeEditor(); }

void SchedulesScreenModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit changed();
}

void SchedulesScreenModel::saveDraft() {
    if (!editor_ || busy_) return;
    // This copy is what the confirmed save sends, so the answer applies to the draft as it stood
    // when the question appeared.
    const Schedule draft = editor_->draft();
    switch (ScheduleQuestions::saveStep(draft, saved(draft.id))) {
    case SaveStep::nothing: return;
    case SaveStep::askHardLock: {
        QPointer<SchedulesScreenModel> self(this);
        commands_.askConfirmation(ScheduleQuestions::hardLockOnSave(), [self, draft] {
            if (self) self->saveNow(draft);
        });
        return;
    }
    case SaveStep::saveNow: saveNow(draft); return;
    }
}

void SchedulesScreenModel::saveNow(const Schedule& schedule) {
    // Checked again because another command may have started while the question was open.
    if (busy_) return;
    // Set before the command goes out: if the answer came at once and this ran afterwards, the
    // model would stay busy.
    setBusy(true);
    QPointer<SchedulesScreenModel> self(this);
    commands_.saveSchedule(ScheduleQuestions::namedForSaving(schedule), [self](bool accepted) {
        if (!self) return;
        self->setBusy(false);
        // A refused save leaves the editor open with its draft, so the user can try again.
        if (accepted) self->closeEditor();
    });
}

void SchedulesScreenModel::confirmDelete() {
    if (!editor_ || busy_) return;
    const Schedule draft = editor_->draft();
    QPointer<SchedulesScreenModel> self(this);
    // Only the id is needed after the question; the text uses the draft's current name, even when
    // that name is not saved yet.
    commands_.askConfirmation(ScheduleQuestions::deleteSchedule(draft), [self, id = draft.id] {
        if (!self || self->busy_) return;
        self->setBusy(true);
        self->commands_.deleteSchedule(id, [self](bool accepted) {
            if (!self) return;
            self->setBusy(false);
            if (accepted) self->closeEditor();
        });
    });
}

void SchedulesScreenModel::requestTurn(const QString& scheduleID, bool on) {
    const auto id = uuid(scheduleID);
    if (!id || busy_) return;
    const auto schedule = saved(*id);
    // A schedule under a running hard lock gets no question, and neither does an id that is no
    // longer saved.
    if (!schedule || commands_.lockedUntil(*schedule, clock_.now())) return;
    QPointer<SchedulesScreenModel> self(this);
    commands_.askConfirmation(ScheduleQuestions::turn(*schedule, on), [self, schedule = *schedule, on] {
        if (!self || self->busy_) return;
        self->setBusy(true);
        // This callback brings no result, so busy ends whatever the outcome; the cards show the
        // switch state that the app reports.
        self->commands_.setSchedule(schedule, on, [self] {
            if (self) self->setBusy(false);
        });
    });
}

void SchedulesScreenModel::openList(const QString& listID) {
    if (const auto id = uuid(listID)) {
        commands_.openList(*id);
        // Raised after the list is asked for, so the request is already made when the screen
        // switches.
        emit listOpened();
    }
}

void SchedulesScreenModel::refreshEditorLock() {
    if (!editor_) return;
    const auto savedSchedule = saved(editor_->draft().id);
    // If the schedule was deleted elsewhere while its editor was open, the draft counts as new
    // again and has no lock. The draft itself is left alone.
    editor_->setIsNew(!savedSchedule.has_value());
    editor_->setLock(savedSchedule ? commands_.lockedUntil(*savedSchedule, clock_.now()) : std::nullopt, clock_.now());
}

void SchedulesScreenModel::reload() {
    refreshEditorLock();
    emit changed();
}

}  // namespace kestrand::ui
