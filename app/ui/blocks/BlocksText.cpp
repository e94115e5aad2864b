/*
 * Answers QML's calls by converting the arguments to core values and handing them to
 * BlockCardLogic, BlocksLogic or the value itself. The methods that take a block share one path:
 * plain() unwraps it, qtvalues::block() reads it, and a value that holds no block gives an empty
 * text, an empty map, 0 or false. locale_ and zone_ are looked up on each call that needs them.
 */
#include "app/ui/blocks/BlocksText.h"

#include <QJSValue>

#include "app/core/linux/TimeLocale.h"
#include "app/ui/blocks/logic/BlockCardLogic.h"
#include "app/ui/blocks/logic/BlocksLogic.h"
#include "app/ui/common/logic/ValueFields.h"

namespace kestrand::ui {

namespace {

Calendar calendarFor(const QString& zone) {
    return zone.isEmpty() ? Calendar::current() : Calendar::inZone(zone.toStdString());
}

// Dates follow the user's time locale (LC_TIME), as everywhere in the app,
// never the locale of messages.
std::string localeFor(const QString& locale) { return locale.isEmpty() ? userTimeLocale() : locale.toStdString(); }

// A JavaScript object handed in from QML arrives wrapped; the readers take
// maps and the core's value gadgets.
QVariant plain(const QVariant& value) {
    // toVariant() turns a plain JavaScript object into a map, which the readers can take.
    if (value.metaType() == QMetaType::fromType<QJSValue>()) return value.value<QJSValue>().toVariant();
    return value;
}

}  // namespace

QString BlocksText::timeLocale() const { return QString::fromStdString(localeFor(locale_)); }

QString BlocksText::runningTitle(int blockCount) const { return qtvalues::text(BlocksLogic::runningTitle(blockCount)); }

QString BlocksText::reachSummary(int siteCount, int appCount) const {
    return qtvalues::text(BlocksLogic::reachSummary(siteCount, appCount));
}

// As now is an argument, a QML binding that passes a changing property is evaluated again with
// each change.
QString BlocksText::countdownText(const QVariant& block, const QDateTime& now) const {
    const auto b = qtvalues::block(plain(block));
    return b ? qtvalues::text(BlockCardLogic::countdownText(*b, qtvalues::date(now))) : QString();
}

QString BlocksText::timeRangeText(const QVariant& block, const QDateTime& now) const {
    const auto b = qtvalues::block(plain(block));
    if (!b) return {};
    return qtvalues::text(BlockCardLogic::timeRangeText(*b, qtvalues::date(now), calendarFor(zone_), localeFor(locale_)));
}

double BlocksText::progress(const QVariant& block, const QDateTime& now) const {
    const auto b = qtvalues::block(plain(block));
    return b ? b->progress(qtvalues::date(now)) : 0.0;
}

bool BlocksText::hasEnd(const QVariant& block) const {
    const auto b = qtvalues::block(plain(block));
    // False both for a block without an end and for a value that is no block.
    return b && b->endDate().has_value();
}

QVariantMap BlocksText::endEarlyQuestion(const QVariant& block) const {
    const auto b = qtvalues::block(plain(block));
    if (!b) return {};
    const auto q = BlocksLogic::endEarlyConfirmation(*b);
    // QML reads these keys by name, so renaming one here means changing its users as well.
    return {{QStringLiteral("title"), qtvalues::text(q.title)},
            {QStringLiteral("message"), qtvalues::text(q.message)},
            {QStringLiteral("confirmTitle"), qtvalues::text(q.confirmTitle)},
            {QStringLiteral("cancelTitle"), qtvalues::text(q.cancelTitle)}};
}

QString BlocksText::durationText(const QVariantMap& duration) const {
    // Takes the current time itself, unlike the block texts, which use the caller's now.
    return qtvalues::text(qtvalues::duration(duration).durationText(Date::now(), calendarFor(zone_)));
}

}  // namespace kestrand::ui
