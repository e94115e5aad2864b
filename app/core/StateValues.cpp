/*
 * Converts between the model's records and the Qt types QML can read. Getters translate from the
 * wrapped record, and setters translate back and replace a whole field, leaving out entries they
 * cannot read. SiteListValue shares its record between copies and clones it before a write, while
 * the other wrappers hold theirs by value. A change therefore stays in the copy that was edited
 * until that copy is handed back.
 */
#include "app/core/StateValues.h"

#include <QTimeZone>

namespace kestrand {

namespace qt_values {

QString text(const std::string& value) { return QString::fromStdString(value); }
std::string text(const QString& value) { return value.toStdString(); }
QString idText(const Uuid& id) { return QString::fromStdString(id.text()); }

std::optional<Uuid> uuid(const QString& text) { return Uuid::parse(text.toStdString()); }

QStringList idTexts(const std::vector<Uuid>& ids) {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(ids.size()));
    for (const auto& id : ids) texts.push_back(idText(id));
    return texts;
}

std::vector<Uuid> uuids(const QStringList& texts) {
    std::vector<Uuid> ids;
    for (const auto& text : texts) {
        // The result can be shorter than the input; order and duplicates stay as they were.
        if (const auto id = uuid(text)) ids.push_back(*id);
    }
    return ids;
}

// Rounds to the nearest millisecond instead of cutting off, so 1.9996 s becomes 2000 ms.
QDateTime dateTime(Date date) {
    // Milliseconds are enough for the screens; the model keeps the exact value.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.unixSeconds() * 1000.0)),
                                          QTimeZone::utc());
}

// No date becomes an invalid QDateTime, which date() below turns back into no date.
QDateTime dateTime(const std::optional<Date>& date) { return date ? dateTime(*date) : QDateTime(); }

std::optional<Date> date(const QDateTime& value) {
    if (!value.isValid()) return std::nullopt;
    // Dividing as double keeps the milliseconds: 1500 becomes 1.5 s. What the model held beyond
    // that is lost on a round trip through QML.
    return Date::fromUnix(static_cast<double>(value.toMSecsSinceEpoch()) / 1000.0);
}

QStringList stringList(const std::vector<std::string>& values) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const auto& value : values) list.push_back(QString::fromStdString(value));
    return list;
}

std::vector<std::string> strings(const QStringList& values) {
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(values.size()));
    for (const auto& value : values) list.push_back(value.toStdString());
    return list;
}

}  // namespace qt_values

using namespace qt_values;

// --- SiteListValue ------------------------------------------------------

SiteListValue::SiteListValue() : list_(std::make_shared<SiteList>()) {}
SiteListValue::SiteListValue(SiteList list) : list_(std::make_shared<SiteList>(std::move(list))) {}

// Every setter of this class must write through here. Writing to list_ directly would change all
// copies that share the record.
SiteList& SiteListValue::mutableList() {
    // After QML copies a wrapper the count is 2, so the first write clones the record and the
    // other copy keeps its old content. The next write finds a count of 1 and clones nothing. The
    // count is exact only while no other thread copies or drops the wrapper.
    if (list_.use_count() != 1) list_ = std::make_shared<SiteList>(*list_);
    // Casting const away is defined here because both constructors and the line above create the
    // record as a non-const SiteList.
    return const_cast<SiteList&>(*list_);
}

QString SiteListValue::id() const { return idText(list_->id); }
QString SiteListValue::name() const { return text(list_->name); }
bool SiteListValue::markIsSymbol() const { return list_->mark.isSymbol(); }
QString SiteListValue::markText() const { return text(list_->mark.text); }
QString SiteListValue::color() const { return QString::fromUtf8(list_->color.rawValue()); }
QStringList SiteListValue::sites() const { return stringList(list_->sites); }

QStringList SiteListValue::disabledSites() const {
    return stringList(std::vector<std::string>(list_->disabledSites.begin(), list_->disabledSites.end()));
}

QVariantList SiteListValue::apps() const {
    QVariantList apps;
    // Each app goes out as a copy. Editing one in QML changes the list only when the apps are
    // written back through setApps().
    for (const auto& app : list_->apps) apps.push_back(QVariant::fromValue(BlockedAppValue(app)));
    return apps;
}

QStringList SiteListValue::disabledApps() const {
    return stringList(std::vector<std::string>(list_->disabledApps.begin(), list_->disabledApps.end()));
}

bool SiteListValue::isBuiltIn() const { return list_->isBuiltIn; }
int SiteListValue::enabledSiteCount() const { return static_cast<int>(list_->enabledSiteCount()); }
int SiteListValue::enabledAppCount() const { return static_cast<int>(list_->enabledAppCount()); }

void SiteListValue::setName(const QString& value) {
    SiteList& list = mutableList();
    list.name = text(value);
    // Needs the new name already stored, as the initials are derived from it. A built-in list
    // keeps its mark.
    if (!list.isBuiltIn) list.mark = SiteList::Mark::initials(SiteList::initials(list.name));
}

void SiteListValue::setSites(const QStringList& value) { mutableList().sites = strings(value); }

void SiteListValue::setDisabledSites(const QStringList& value) {
    const auto entries = strings(value);
    // Building a set drops duplicate entries.
    mutableList().disabledSites = std::set<std::string>(entries.begin(), entries.end());
}

void SiteListValue::setApps(const QVariantList& value) {
    std::vector<BlockedApp> apps;
    for (const auto& item : value) {
        // Items of another type are skipped, and the rest replaces the former apps. An input
        // without a usable item therefore empties the list.
        if (item.canConvert<BlockedAppValue>()) apps.push_back(item.value<BlockedAppValue>().model());
    }
    mutableList().apps = std::move(apps);
}

void SiteListValue::setDisabledApps(const QStringList& value) {
    const auto ids = strings(value);
    mutableList().disabledApps = std::set<std::string>(ids.begin(), ids.end());
}

// --- blocks -------------------------------------------------------------

QString BlockDurationValue::kind() const {
    switch (duration_.kind()) {
    case BlockDuration::Kind::timed: return QStringLiteral("timed");
    case BlockDuration::Kind::forever: return QStringLiteral("forever");
    case BlockDuration::Kind::until: return QStringLiteral("until");
    }
    // Reached only by a value outside the enum; the cases above return for the three kinds.
    return {};
}

qint64 BlockDurationValue::amount() const {
    // The pointer is null unless the duration is timed, which is how amount() and unit() arrive at
    // their empty results.
    const auto* timed = duration_.timedValue();
    return timed ? timed->amount : 0;
}

QString BlockDurationValue::unit() const {
    const auto* timed = duration_.timedValue();
    return timed ? QString::fromUtf8(timed->unit.rawValue()) : QString();
}

QDateTime BlockDurationValue::until() const {
    const auto* until = duration_.untilValue();
    return until ? dateTime(until->date) : QDateTime();
}

QString BlockValue::lock() const { return QString::fromUtf8(block_.lock.rawValue()); }

// --- schedules ----------------------------------------------------------

int TimeRangeValue::start() const { return range_.start.minutes(); }
int TimeRangeValue::end() const { return range_.end.minutes(); }
// Takes minutes after midnight, so 540 means 09:00. Only this edge changes; the range keeps its id
// and its other edge.
void TimeRangeValue::setStart(int minutes) { range_.start = TimeOfDay(minutes); }
void TimeRangeValue::setEnd(int minutes) { range_.end = TimeOfDay(minutes); }

QVariantList ScheduleValue::days() const {
    QVariantList days;
    for (const auto day : schedule_.days) days.push_back(day.rawValue());
    return days;
}

QVariantList ScheduleValue::times() const {
    QVariantList times;
    for (const auto& range : schedule_.times) times.push_back(QVariant::fromValue(TimeRangeValue(range)));
    return times;
}

QString ScheduleValue::lock() const { return QString::fromUtf8(schedule_.lock.rawValue()); }

void ScheduleValue::setDays(const QVariantList& value) {
    std::set<Weekday> days;
    for (const auto& item : value) {
        bool ok = false;
        const auto number = item.toLongLong(&ok);
        // Two filters apply: the item must convert to a number, and the number must be a weekday.
        // From 1, "3", "x" and 9 the days 1 and 3 remain, "x" failing here and 9 at the next step.
        if (!ok) continue;
        if (const auto day = Weekday::fromRawValue(number)) days.insert(*day);
    }
    // Replaces the former days even when no item could be read, which leaves the schedule without
    // days.
    schedule_.days = std::move(days);
}

void ScheduleValue::setTimes(const QVariantList& value) {
    std::vector<TimeRange> times;
    for (const auto& item : value) {
        if (item.canConvert<TimeRangeValue>()) times.push_back(item.value<TimeRangeValue>().model());
    }
    schedule_.times = std::move(times);
}

void ScheduleValue::setLock(const QString& value) {
    // An unknown word leaves the present lock as it is, so a typing error in QML cannot turn a
    // hard schedule soft.
    if (const auto lock = LockMode::fromRawValue(text(value))) schedule_.lock = *lock;
}

}  // namespace kestrand
