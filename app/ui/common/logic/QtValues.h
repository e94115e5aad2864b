/*
 * Turns model values into Qt ones and back, mostly in pairs, so that what one function writes its
 * partner can read. Reading is lenient: text that cannot be read gives an empty optional, a
 * skipped entry, the soft lock or an endless duration, not an error.
 */
#pragma once
// Conversions between the model's values and what QML passes around:
// ids as UUID text, moments as QDateTime, a lock as "soft"/"hard", a
// duration as {kind: "timed"|"forever"|"until", amount, unit, until}.
// Header-only, so that the plain logic libraries stay free of Qt.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/BlockDuration.h"
#include "app/model/LockMode.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace kestrand::qtvalues {

inline QString text(const std::string& s) { return QString::fromStdString(s); }

inline QString idText(const Uuid& id) { return QString::fromStdString(id.text()); }

inline std::optional<Uuid> uuid(const QString& text) { return Uuid::parse(text.toStdString()); }

inline QStringList idTexts(const std::vector<Uuid>& ids) {
    QStringList out;
    for (const auto& id : ids) out << idText(id);
    return out;
}

// Texts that are no UUID are left out.
inline std::set<Uuid> idSet(const QStringList& texts) {
    std::set<Uuid> ids;
    for (const auto& t : texts) {
        // A repeated id is kept once, and the order of the texts is lost.
        if (auto id = uuid(t)) ids.insert(*id);
    }
    return ids;
}

inline Date date(const QDateTime& moment) {
    return Date::fromUnix(static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0);
}

inline QDateTime dateTime(Date d) {
    // The cast cuts off parts of a millisecond: 1.2345 s becomes 1234 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(d.unixSeconds() * 1000.0), Qt::UTC);
}

// The length is passed along with the pointer, so the raw text needs no terminating null.
inline QString lockText(LockMode lock) { return QString::fromUtf8(lock.rawValue().data(), static_cast<qsizetype>(lock.rawValue().size())); }

inline LockMode lock(const QString& text) {
    return LockMode::fromRawValue(text.toStdString()).value_or(LockMode::soft);
}

// Sets only the keys that belong to the kind: amount and unit for timed, until for an end date,
// nothing beside kind for forever. The value pointers are null for a kind the duration does not
// have, which makes forever the last branch.
inline QVariantMap durationMap(const BlockDuration& duration) {
    QVariantMap map;
    if (const auto* t = duration.timedValue()) {
        map[QStringLiteral("kind")] = QStringLiteral("timed");
        map[QStringLiteral("amount")] = static_cast<qlonglong>(t->amount);
        map[QStringLiteral("unit")] = QString::fromUtf8(t->unit.rawValue().data(), static_cast<qsizetype>(t->unit.rawValue().size()));
    } else if (const auto* u = duration.untilValue()) {
        map[QStringLiteral("kind")] = QStringLiteral("until");
        map[QStringLiteral("until")] = dateTime(u->date);
    } else {
        map[QStringLiteral("kind")] = QStringLiteral("forever");
    }
    return map;
}

// Anything unreadable is forever.
inline BlockDuration duration(const QVariantMap& map) {
    const QString kind = map.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("timed")) {
        const auto unit = DurationUnit::fromRawValue(map.value(QStringLiteral("unit")).toString().toStdString());
        // With an unknown unit this falls through to the end and gives forever. A missing amount
        // reads as 0.
        if (unit) return BlockDuration::timed(map.value(QStringLiteral("amount")).toLongLong(), *unit);
    }
    if (kind == QLatin1String("until")) {
        return BlockDuration::until(date(map.value(QStringLiteral("until")).toDateTime()));
    }
    return BlockDuration::forever();
}

}  // namespace kestrand::qtvalues
