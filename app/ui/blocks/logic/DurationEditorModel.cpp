/*
 * Keeps one editor state and announces each change through two signals. An edit of the amount, the
 * unit or the forever choice changes state_, emits changed for the bindings, and then calls
 * write(), which emits edited with the whole duration. Opening, moving the keyboard's place,
 * toggling the list and setting the locale or zone emit only changed, since they leave the form's
 * duration alone. The place stays apart from the chosen unit until chooseUnit() takes it over.
 */
#include "app/ui/blocks/logic/DurationEditorModel.h"

#include <QDateTime>
#include <algorithm>
#include <iterator>

#include "app/core/linux/TimeLocale.h"
#include "app/ui/common/logic/QtValues.h"

namespace kestrand {

DurationEditorModel::DurationEditorModel(QObject* parent) : QObject(parent) {}

void DurationEditorModel::open(const QVariantMap& duration) {
    // No write() follows here, so loading the form's duration is not reported back to the form as
    // an edit.
    state_ = DurationEditorLogic::stateFor(qtvalues::duration(duration));
    isPickingUnit_ = false;
    place_ = state_.unit;
    Q_EMIT changed();
}

QString DurationEditorModel::amountText() const { return qtvalues::text(state_.amountText); }

void DurationEditorModel::setAmountText(const QString& typed) {
    // With "123" held, typing "1234" filters to "123" again; as that differs from the typed text,
    // changed still goes out and the box reloads. Only a text that passes unfiltered and is
    // already held returns early.
    const std::string kept = DurationEditorLogic::filteredAmountText(typed.toStdString());
    // A text that the filter changes is replaced, so the box shows what counts.
    if (kept == state_.amountText && kept == typed.toStdString()) return;
    state_.amountText = kept;
    Q_EMIT changed();
    write();
}

QString DurationEditorModel::unit() const {
    const auto raw = state_.unit.rawValue();
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString DurationEditorModel::unitWord() const {
    return qtvalues::text(DurationEditorLogic::unitWord(state_.amountText, state_.unit));
}

QString DurationEditorModel::unitWordFor(const QString& unit) const {
    // A name that is no unit is worded as the chosen unit.
    const auto u = DurationUnit::fromRawValue(unit.toStdString()).value_or(state_.unit);
    return qtvalues::text(DurationEditorLogic::unitWord(state_.amountText, u));
}

QStringList DurationEditorModel::unitWords() const {
    QStringList words;
    for (const DurationUnit unit : DurationUnit::allCases()) {
        words << qtvalues::text(DurationEditorLogic::unitWord(state_.amountText, unit));
    }
    return words;
}

QVariantMap DurationEditorModel::duration() const {
    return qtvalues::durationMap(DurationEditorLogic::editedDuration(state_));
}

QString DurationEditorModel::endPreview() const {
    const Calendar calendar = zone_.isEmpty() ? Calendar::current() : Calendar::inZone(zone_.toStdString());
    const std::string locale = locale_.isEmpty() ? userTimeLocale() : locale_.toStdString();
    // The end counts from the moment of this read, not from when the editor opened.
    return qtvalues::text(DurationEditorLogic::endPreview(DurationEditorLogic::editedDuration(state_), Date::now(),
                                                         calendar, locale));
}

void DurationEditorModel::chooseTimed() {
    // The amount and unit survive a spell of Forever, so going back to a timed block restores
    // them.
    state_.runsForever = false;
    Q_EMIT changed();
    write();
}

void DurationEditorModel::chooseForever() {
    state_.runsForever = true;
    isPickingUnit_ = false;
    Q_EMIT changed();
    write();
}

void DurationEditorModel::toggleUnitList() {
    isPickingUnit_ = !isPickingUnit_;
    // Runs on closing as well as on opening, so a place that was moved but not picked is dropped.
    place_ = state_.unit;
    Q_EMIT changed();
}

QString DurationEditorModel::placeUnit() const {
    const auto raw = place_.rawValue();
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void DurationEditorModel::movePlace(int step) {
    if (!isPickingUnit_ || step == 0) return;
    const auto units = DurationUnit::allCases();
    const auto at = std::find(units.begin(), units.end(), place_) - units.begin();
    // Only the sign of step matters, so each call moves one row at most. From the last of three
    // rows, index 2, a step down gives 3, is clamped to 2 and returns below without a signal.
    const auto next = std::clamp<std::ptrdiff_t>(at + (step < 0 ? -1 : 1), 0, std::ssize(units) - 1);
    if (units[static_cast<std::size_t>(next)] == place_) return;
    place_ = units[static_cast<std::size_t>(next)];
    Q_EMIT changed();
}

void DurationEditorModel::setPlace(const QString& unit) {
    const auto u = DurationUnit::fromRawValue(unit.toStdString());
    if (!u || *u == place_) return;
    place_ = *u;
    Q_EMIT changed();
}

void DurationEditorModel::pickPlace() {
    // Goes through chooseUnit(), so the keyboard closes the list and writes the duration just as a
    // click does.
    if (isPickingUnit_) chooseUnit(placeUnit());
}

void DurationEditorModel::chooseUnit(const QString& unit) {
    const auto u = DurationUnit::fromRawValue(unit.toStdString());
    if (!u) return;
    state_.unit = *u;
    isPickingUnit_ = false;
    Q_EMIT changed();
    write();
}

void DurationEditorModel::setLocale(const QString& locale) {
    if (locale_ == locale) return;
    locale_ = locale;
    Q_EMIT changed();
}

void DurationEditorModel::setZone(const QString& zone) {
    if (zone_ == zone) return;
    zone_ = zone;
    Q_EMIT changed();
}

void DurationEditorModel::write() { Q_EMIT edited(duration()); }

}  // namespace kestrand
