/*
 * Holds one schedule draft, presents it to QML as plain values and applies QML's edits to it. A
 * setter checks or parses its input, changes the draft directly or through ScheduleEditing, and
 * calls edited(); the getters compute their values from the draft on each read. The lock, the time
 * and the available lists come from outside through setLock and setLists. setLists has to run
 * before setListChosen, which filters the choice by the known lists. Saving and deleting are only
 * requested by signal.
 */
#include "app/ui/schedules/logic/ScheduleEditorModel.h"

#include <QVariantMap>

#include <algorithm>
#include <set>

#include "app/ui/common/logic/ValueFields.h"
#include "app/ui/schedules/logic/ScheduleEditing.h"
#include "app/ui/schedules/logic/ScheduleTexts.h"
#include "app/ui/schedules/logic/TimePicking.h"
#include "app/ui/schedules/logic/WeekPreviewLayout.h"

namespace kestrand::ui {

namespace {
QString qt(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

ScheduleEditorModel::ScheduleEditorModel(Schedule draft, bool isNew, QObject* parent)
    : QObject(parent), draft_(std::move(draft)), isNew_(isNew) {}

void ScheduleEditorModel::setLock(std::optional<Date> lockedUntil, Date now) {
    // The time counts as a change only under a lock, because lockNote() is worded from it. Without
    // a lock, a new now is stored silently and the editor isn't redrawn.
    const bool differs = lockedUntil != lockedUntil_ || (lockedUntil && now.seconds != now_.seconds);
    lockedUntil_ = lockedUntil;
    now_ = now;
    if (differs) emit changed();
}

void ScheduleEditorModel::setIsNew(bool isNew) {
    if (isNew == isNew_) return;
    isNew_ = isNew;
    emit changed();
}

void ScheduleEditorModel::edited() { emit changed(); }

void ScheduleEditorModel::setLists(std::vector<SiteList> lists) {
    // Equal lists return early, so a repeated update doesn't make the list rows rebuild.
    if (lists == lists_) return;
    listOrder_.clear();
    // The order is copied before the move below, which takes the contents of lists away.
    for (const SiteList& list : lists) listOrder_.push_back(list.id);
    lists_ = std::move(lists);
    emit listsChanged();
    emit changed();
}

QVariantList ScheduleEditorModel::lists() const {
    QVariantList rows;
    for (const SiteList& list : lists_) rows.append(qtvalues::listFace(list));
    return rows;
}

QString ScheduleEditorModel::name() const { return qt(draft_.name); }

void ScheduleEditorModel::setName(const QString& name) {
    const std::string text = name.toStdString();
    // Returns without a signal on the same text, so a name field that writes back what it was
    // given causes no further round.
    if (text == draft_.name) return;
    draft_.name = text;
    edited();
}

QString ScheduleEditorModel::namePlaceholder() const { return qt(draft_.whenText()); }

QVariantList ScheduleEditorModel::days() const {
    QVariantList days;
    for (const Weekday day : Weekday::allCases()) {
        // Every weekday gets an entry, chosen or not. "day" is the raw value that toggleDay()
        // expects back.
        days.append(QVariantMap{{"day", day.rawValue()},
                                {"letter", qt(WeekPreviewLayout::dayLetter(day))},
                                {"name", qt(std::string(day.name()))},
                                {"chosen", draft_.days.contains(day)}});
    }
    return days;
}

QVariantList ScheduleEditorModel::ranges() const {
    QVariantList ranges;
    for (const TimeRange& range : draft_.times) {
        // "id" is the text that the range setters and removeTimeRange() parse again. "start" and
        // "end" are minutes of the day, 540 for 09:00, beside their display titles; a range
        // without a caption gets an empty string.
        ranges.append(QVariantMap{{"id", qt(range.id.text())},
                                  {"start", range.start.minutes()},
                                  {"end", range.end.minutes()},
                                  {"startTitle", qt(TimePicking::title(range.start))},
                                  {"endTitle", qt(TimePicking::title(range.end))},
                                  {"caption", qt(ScheduleTexts::rangeCaption(range).value_or(""))}});
    }
    return ranges;
}

bool ScheduleEditorModel::canRemoveRange() const { return ScheduleEditing::canRemoveRange(draft_); }

void ScheduleEditorModel::setHard(bool hard) {
    if (hard == draft_.lock.isHard()) return;
    draft_.lock = LockMode::fromHard(hard);
    edited();
}

QStringList ScheduleEditorModel::chosenListIDs() const {
    QStringList ids;
    for (const Uuid& id : draft_.listIDs) ids.append(qt(id.text()));
    return ids;
}

// Uses the lock from the last setLock() call and doesn't look at the clock itself, so the owner
// has to keep it current.
bool ScheduleEditorModel::canSave() const { return ScheduleEditing::canSave(draft_, lockedUntil_); }

QString ScheduleEditorModel::saveTitle() const { return qt(ScheduleTexts::saveButtonTitle(isNew_)); }

QString ScheduleEditorModel::lockNote() const {
    if (!lockedUntil_) return {};
    return qt(ScheduleTexts::editorLockNote(*lockedUntil_, now_, Calendar::current()));
}

QVariantList ScheduleEditorModel::week() const {
    QVariantList columns;
    for (const Weekday day : Weekday::allCases()) {
        QVariantList segments;
        // Segments are asked for on each weekday, chosen or not; the layout alone decides which
        // days get some. "chosen" is reported separately.
        for (const DaySegment segment : WeekPreviewLayout::daySegments(draft_, day)) {
            const SegmentFrame frame = WeekPreviewLayout::frame(segment);
            segments.append(QVariantMap{{"top", frame.top}, {"height", frame.height}});
        }
        columns.append(QVariantMap{{"letter", qt(WeekPreviewLayout::dayLetter(day))},
                                   {"chosen", draft_.days.contains(day)},
                                   {"segments", segments}});
    }
    return columns;
}

QString ScheduleEditorModel::weekSummary() const { return qt(ScheduleTexts::weekSummary(draft_)); }

void ScheduleEditorModel::toggleDay(int day) {
    const auto weekday = Weekday::fromRawValue(day);
    // A number that is no weekday's raw value changes nothing and raises no signal.
    if (!weekday) return;
    ScheduleEditing::toggleDay(draft_, *weekday);
    edited();
}

void ScheduleEditorModel::addTimeRange() {
    ScheduleEditing::addTimeRange(draft_);
    edited();
}

void ScheduleEditorModel::removeTimeRange(const QString& rangeID) {
    const auto id = Uuid::parse(rangeID.toStdString());
    // Only an unparsable id stops here. One that parses but matches no range still reports an
    // edit, with the draft unchanged.
    if (!id) return;
    ScheduleEditing::removeTimeRange(draft_, *id);
    edited();
}

TimeRange* ScheduleEditorModel::range(const QString& rangeID) {
    const auto id = Uuid::parse(rangeID.toStdString());
    if (!id) return nullptr;
    for (TimeRange& range : draft_.times) {
        // The pointer leads into draft_.times and is good only until a range is added or removed,
        // so callers use it at once. The first match wins, while removal takes out every range
        // with the id.
        if (range.id == *id) return &range;
    }
    return nullptr;
}

void ScheduleEditorModel::setRangeStart(const QString& rangeID, int minutes) {
    if (TimeRange* r = range(rangeID)) {
        // The end stays put even when the start passes it: moving the start of 540 to 1020 to 1080
        // leaves 1080 to 1020.
        r->start = TimeOfDay(minutes);
        edited();
    }
}

void ScheduleEditorModel::setRangeEnd(const QString& rangeID, int minutes) {
    if (TimeRange* r = range(rangeID)) {
        r->end = TimeOfDay(minutes);
        edited();
    }
}

void ScheduleEditorModel::setListChosen(const QString& listID, bool chosen) {
    const auto id = Uuid::parse(listID.toStdString());
    if (!id) return;
    // As a set, choosing a list twice or dropping one that isn't chosen makes no difference.
    std::set<Uuid> ids(draft_.listIDs.begin(), draft_.listIDs.end());
    if (chosen) {
        ids.insert(*id);
    } else {
        ids.erase(*id);
    }
    // Rebuilds the ids in listOrder_ order, so with the first and third list chosen, adding the
    // second puts it between them. Ids missing from listOrder_ drop out here, including ones
    // chosen before.
    ScheduleEditing::chooseLists(draft_, ids, listOrder_);
    edited();
}

void ScheduleEditorModel::save() {
    // Tests the save rule again, so a call that doesn't come from an enabled button can't request
    // saving an incomplete or locked schedule.
    if (canSave()) emit saveRequested();
}

void ScheduleEditorModel::requestDelete() {
    if (showsDelete()) emit deleteRequested();
}

}  // namespace kestrand::ui
