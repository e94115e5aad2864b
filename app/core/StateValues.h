#pragma once
// The model's values as the screens see them: small Q_GADGET wrappers over
// the app model's records, so that QML reads `list.name`, `block.end` or
// `schedule.times` as properties. Each wrapper keeps the model record
// (model()), so C++ on either side converts without loss.
//
// Conventions for QML:
// - ids are UUID text (upper case); an absent id or date is an empty
//   string or an invalid QDateTime;
// - dates are QDateTime (JavaScript Date);
// - lock words are "soft" / "hard", duration kinds "timed" / "forever" /
//   "until", unit words "minutes" / "hours" / "days";
// - editable wrappers have writable properties: a screen takes a copy,
//   changes it and hands it back (AppState.setList(list),
//   AppState.saveSchedule(schedule)). A write that does not read (a bad
//   UUID, a day outside 1-7) is ignored.
// The UI registers these types with QML_FOREIGN / QML_VALUE_TYPE.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

#include "app/model/Block.h"
#include "app/model/BlockDuration.h"
#include "app/model/BlockedApp.h"
#include "app/model/Schedule.h"
#include "app/model/SiteList.h"
#include "app/model/TimeRange.h"
#include "plan/HardLockRelease.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace kestrand {

// Conversions the wrappers and AppState share.
namespace qt_values {
QString text(const std::string& value);
std::string text(const QString& value);
QString idText(const Uuid& id);
std::optional<Uuid> uuid(const QString& text);
QStringList idTexts(const std::vector<Uuid>& ids);
// Ids that do not read are left out.
std::vector<Uuid> uuids(const QStringList& texts);
QDateTime dateTime(Date date);
QDateTime dateTime(const std::optional<Date>& date);
// An invalid QDateTime gives none.
std::optional<Date> date(const QDateTime& value);
QStringList stringList(const std::vector<std::string>& values);
std::vector<std::string> strings(const QStringList& values);
}  // namespace qt_values

class BlockedAppValue {
    Q_GADGET
    Q_PROPERTY(QString bundleID READ bundleID WRITE setBundleID)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString path READ path WRITE setPath)

public:
    BlockedAppValue() = default;
    explicit BlockedAppValue(BlockedApp app) : app_(std::move(app)) {}
    const BlockedApp& model() const { return app_; }

    QString bundleID() const { return qt_values::text(app_.bundleID); }
    QString name() const { return qt_values::text(app_.name); }
    QString path() const { return qt_values::text(app_.path); }
    void setBundleID(const QString& value) { app_.bundleID = qt_values::text(value); }
    void setName(const QString& value) { app_.name = qt_values::text(value); }
    void setPath(const QString& value) { app_.path = qt_values::text(value); }

private:
    BlockedApp app_;
};

// A list of websites and apps. `apps` holds BlockedAppValue values.
class SiteListValue {
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool markIsSymbol READ markIsSymbol)
    Q_PROPERTY(QString markText READ markText)
    Q_PROPERTY(QString color READ color)
    Q_PROPERTY(QStringList sites READ sites WRITE setSites)
    Q_PROPERTY(QStringList disabledSites READ disabledSites WRITE setDisabledSites)
    Q_PROPERTY(QVariantList apps READ apps WRITE setApps)
    Q_PROPERTY(QStringList disabledApps READ disabledApps WRITE setDisabledApps)
    Q_PROPERTY(bool isBuiltIn READ isBuiltIn)
    Q_PROPERTY(int enabledSiteCount READ enabledSiteCount)
    Q_PROPERTY(int enabledAppCount READ enabledAppCount)

public:
    SiteListValue();
    explicit SiteListValue(SiteList list);
    const SiteList& model() const { return *list_; }

    QString id() const;
    QString name() const;
    bool markIsSymbol() const;
    QString markText() const;
    QString color() const;
    QStringList sites() const;
    QStringList disabledSites() const;
    QVariantList apps() const;
    QStringList disabledApps() const;
    bool isBuiltIn() const;
    int enabledSiteCount() const;
    int enabledAppCount() const;

    // Renaming also renews the initials of an own list.
    void setName(const QString& value);
    void setSites(const QStringList& value);
    void setDisabledSites(const QStringList& value);
    void setApps(const QVariantList& value);
    void setDisabledApps(const QStringList& value);

private:
    SiteList& mutableList();
    // Shared until written, so that handing 100,000 entries to QML does
    // not copy them.
    std::shared_ptr<const SiteList> list_;
};

class BlockDurationValue {
    Q_GADGET
    Q_PROPERTY(QString kind READ kind)
    Q_PROPERTY(qint64 amount READ amount)
    Q_PROPERTY(QString unit READ unit)
    Q_PROPERTY(QDateTime until READ until)

public:
    BlockDurationValue() = default;
    explicit BlockDurationValue(BlockDuration duration) : duration_(std::move(duration)) {}
    const BlockDuration& model() const { return duration_; }

    QString kind() const;
    // 0 and "" unless timed.
    qint64 amount() const;
    QString unit() const;
    // Invalid unless until.
    QDateTime until() const;

private:
    BlockDuration duration_;
};

class BlockValue {
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QStringList listIds READ listIds)
    Q_PROPERTY(QString lock READ lock)
    Q_PROPERTY(bool isHard READ isHard)
    Q_PROPERTY(QDateTime start READ start)
    Q_PROPERTY(kestrand::BlockDurationValue duration READ duration)
    Q_PROPERTY(QDateTime end READ end)

public:
    BlockValue() = default;
    explicit BlockValue(Block block) : block_(std::move(block)) {}
    const Block& model() const { return block_; }

    QString id() const { return qt_values::idText(block_.id); }
    QString name() const { return qt_values::text(block_.name); }
    QStringList listIds() const { return qt_values::idTexts(block_.listIDs); }
    QString lock() const;
    bool isHard() const { return block_.lock.isHard(); }
    QDateTime start() const { return qt_values::dateTime(block_.start); }
    BlockDurationValue duration() const { return BlockDurationValue(block_.duration); }
    // Invalid for a block without end.
    QDateTime end() const { return qt_values::dateTime(block_.endDate()); }

private:
    Block block_;
};

// One daily range in minutes after midnight (0...1439).
class TimeRangeValue {
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(int start READ start WRITE setStart)
    Q_PROPERTY(int end READ end WRITE setEnd)

public:
    TimeRangeValue() : range_(TimeRange::withNewID(TimeOfDay(0), TimeOfDay(0))) {}
    explicit TimeRangeValue(TimeRange range) : range_(std::move(range)) {}
    const TimeRange& model() const { return range_; }

    QString id() const { return qt_values::idText(range_.id); }
    int start() const;
    int end() const;
    void setStart(int minutes);
    void setEnd(int minutes);

private:
    TimeRange range_;
};

// `days` holds weekday numbers (1 = Monday ... 7 = Sunday), `times`
// TimeRangeValue values.
class ScheduleValue {
    Q_GADGET
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QStringList listIds READ listIds WRITE setListIds)
    Q_PROPERTY(QVariantList days READ days WRITE setDays)
    Q_PROPERTY(QVariantList times READ times WRITE setTimes)
    Q_PROPERTY(QString lock READ lock WRITE setLock)
    Q_PROPERTY(bool isHard READ isHard)
    Q_PROPERTY(bool isOn READ isOn WRITE setIsOn)

public:
    ScheduleValue() = default;
    explicit ScheduleValue(Schedule schedule) : schedule_(std::move(schedule)) {}
    const Schedule& model() const { return schedule_; }

    QString id() const { return qt_values::idText(schedule_.id); }
    QString name() const { return qt_values::text(schedule_.name); }
    QStringList listIds() const { return qt_values::idTexts(schedule_.listIDs); }
    QVariantList days() const;
    QVariantList times() const;
    QString lock() const;
    bool isHard() const { return schedule_.lock.isHard(); }
    bool isOn() const { return schedule_.isOn; }

    void setName(const QString& value) { schedule_.name = qt_values::text(value); }
    void setListIds(const QStringList& value) { schedule_.listIDs = qt_values::uuids(value); }
    void setDays(const QVariantList& value);
    void setTimes(const QVariantList& value);
    void setLock(const QString& value);
    void setIsOn(bool value) { schedule_.isOn = value; }

private:
    Schedule schedule_;
};

class ReleaseValue {
    Q_GADGET
    Q_PROPERTY(QDateTime startedAt READ startedAt)
    Q_PROPERTY(qint64 confirmedDays READ confirmedDays)

public:
    ReleaseValue() = default;
    explicit ReleaseValue(HardLockRelease release) : release_(release) {}
    const HardLockRelease& model() const { return release_; }

    QDateTime startedAt() const { return qt_values::dateTime(release_.startedAt); }
    qint64 confirmedDays() const { return release_.confirmedDays; }

private:
    HardLockRelease release_;
};

}  // namespace kestrand

Q_DECLARE_METATYPE(kestrand::BlockedAppValue)
Q_DECLARE_METATYPE(kestrand::SiteListValue)
Q_DECLARE_METATYPE(kestrand::BlockDurationValue)
Q_DECLARE_METATYPE(kestrand::BlockValue)
Q_DECLARE_METATYPE(kestrand::TimeRangeValue)
Q_DECLARE_METATYPE(kestrand::ScheduleValue)
Q_DECLARE_METATYPE(kestrand::ReleaseValue)
