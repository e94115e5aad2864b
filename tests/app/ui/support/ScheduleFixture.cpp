/*
 * Plays the schedule service in memory: a save, delete or switch is recorded in sent_ at once but
 * changes schedules_ when reply() runs its stored answer. A question waits in a slot of its own
 * for confirm() or cancel(). Changes end in touched(), so QML bindings and the listeners of the
 * commands both look again. Own lists and the zone are read when the schedules and the time are
 * set, so they have to be in place first.
 */
#include "ScheduleFixture.h"

#include <algorithm>

#include "app/ui/common/logic/MinuteClock.h"
#include "app/ui/schedules/logic/ScheduleCommandsProvider.h"
#include "platform/Calendar.h"

namespace kestrand::ui::testing {

namespace {

std::vector<SiteList> fixtureLists() {
    struct Made {
        Uuid id;
        const char* name;
        const char* symbol;
        ListColor::Case color;
    };
    const Made made[] = {
        {SiteList::socialNetworksID(), "Social networks", "person.2.fill", ListColor::sky},
        {SiteList::adultSitesID(), "Adult sites", "eye.slash.fill", ListColor::plum},
        {SiteList::gamblingID(), "Gambling", "dice.fill", ListColor::amber},
    };
    std::vector<SiteList> lists;
    for (const Made& m : made) {
        SiteList list;
        list.id = m.id;
        list.name = m.name;
        list.mark = SiteList::Mark::symbol(m.symbol);
        list.color = m.color;
        list.isBuiltIn = true;
        lists.push_back(list);
    }
    return lists;
}

// Entries that don't fit are skipped: a day that is no weekday, a range without exactly two ends,
// a list number outside the lists. With three built-in lists and one own list, 3 picks the own
// list and 4 is dropped. A missing "hard" reads as false, a missing "isOn" as true.
Schedule scheduleFrom(const QVariantMap& value, const std::vector<SiteList>& lists) {
    Schedule schedule;
    // A fresh id on each build: once the schedules are set again, an answer still waiting for an
    // old id finds no match.
    schedule.id = Uuid::random();
    schedule.name = value.value("name").toString().toStdString();
    for (const QVariant& day : value.value("days").toList()) {
        if (auto weekday = Weekday::fromRawValue(day.toInt())) schedule.days.insert(*weekday);
    }
    for (const QVariant& range : value.value("ranges").toList()) {
        const QVariantList ends = range.toList();
        if (ends.size() == 2) schedule.times.push_back(TimeRange::withNewID(TimeOfDay(ends[0].toInt()), TimeOfDay(ends[1].toInt())));
    }
    schedule.lock = LockMode::fromHard(value.value("hard").toBool());
    schedule.isOn = value.value("isOn", true).toBool();
    for (const QVariant& index : value.value("lists").toList()) {
        const int i = index.toInt();
        if (i >= 0 && i < static_cast<int>(lists.size())) schedule.listIDs.push_back(lists[static_cast<std::size_t>(i)].id);
    }
    return schedule;
}

}  // namespace

ScheduleFixture::ScheduleFixture(QObject* parent) : QObject(parent) {
    installScheduleCommands(this);
    // The source reads zone_ on each call, so setZone() needs no new install. It holds this, which
    // is why the destructor must take it away.
    Calendar::setZoneSource([this] { return zone_.toStdString(); });
}

ScheduleFixture::~ScheduleFixture() {
    installScheduleCommands(nullptr);
    MinuteClock::installScreenClock({});
    Calendar::setZoneSource({});
}

void ScheduleFixture::touched() {
    emit changed();
    scheduleCommandsChanged().raise();
}

void ScheduleFixture::setHasPlan(bool plan) {
    plan_ = plan;
    touched();
}

void ScheduleFixture::setScheduleValues(const QVariantList& values) {
    values_ = values;
    schedules_.clear();
    const auto all = lists();
    for (const QVariant& value : values) schedules_.push_back(scheduleFrom(value.toMap(), all));
    touched();
}

void ScheduleFixture::setNowText(const QString& text) {
    nowText_ = text;
    // A local wall-clock time in the fixture's zone.
    const QDateTime local = QDateTime::fromString(text, Qt::ISODate);
    const Calendar calendar = Calendar::inZone(zone_.toStdString());
    const auto moment = calendar.date(local.date().year(), local.date().month(), local.date().day(), local.time().hour(),
                                      local.time().minute(), local.time().second());
    if (moment) {
        const Date fixed = *moment;
        // The clock stands still at a copied moment. When the text gives no moment, the earlier
        // clock stays in place.
        MinuteClock::installScreenClock([fixed] { return fixed; });
    }
    touched();
}

void ScheduleFixture::setZone(const QString& zone) {
    zone_ = zone;
    touched();
}

void ScheduleFixture::setOwnLists(const QStringList& names) {
    ownListNames_ = names;
    ownLists_.clear();
    for (const QString& name : names) {
        SiteList list;
        list.id = Uuid::random();
        list.name = name.toStdString();
        list.mark = SiteList::Mark::initials(SiteList::initials(list.name));
        list.color = ListColor::teal;
        list.sites = {"a.example", "b.example"};
        ownLists_.push_back(list);
    }
    touched();
}

std::vector<SiteList> ScheduleFixture::lists() const {
    auto all = fixtureLists();
    all.insert(all.end(), ownLists_.begin(), ownLists_.end());
    return all;
}

// A lock holds only inside a current window of an enabled hard schedule and ends with that window;
// between windows there is none.
std::optional<Date> ScheduleFixture::lockedUntil(const Schedule& schedule, Date at) const {
    if (!schedule.isOn || !schedule.lock.isHard()) return std::nullopt;
    const auto window = schedule.weeklyTimes().currentWindow(at, Calendar::current());
    if (!window) return std::nullopt;
    return window->end;
}

void ScheduleFixture::saveSchedule(const Schedule& schedule, std::function<void(bool)> done) {
    sent_ << QStringLiteral("save ") + QString::fromStdString(schedule.name);
    // The answer keeps its own copy of the schedule, so later edits don't reach it. Accepted, it
    // replaces the schedule with the same id or appends a new one before done runs, so done
    // already sees the saved state.
    replies_.push_back([this, schedule, done = std::move(done)](bool accepted) {
        if (accepted) {
            auto saved = std::find_if(schedules_.begin(), schedules_.end(), [&](const Schedule& s) { return s.id == schedule.id; });
            if (saved != schedules_.end()) {
                *saved = schedule;
            } else {
                schedules_.push_back(schedule);
            }
        }
        done(accepted);
    });
    touched();
}

void ScheduleFixture::deleteSchedule(const Uuid& id, std::function<void(bool)> done) {
    auto found = std::find_if(schedules_.begin(), schedules_.end(), [&](const Schedule& s) { return s.id == id; });
    // The name is looked up now, while the schedule still exists; an unknown id records "delete "
    // with no name.
    sent_ << QStringLiteral("delete ") + (found != schedules_.end() ? QString::fromStdString(found->name) : QString());
    replies_.push_back([this, id, done = std::move(done)](bool accepted) {
        if (accepted) std::erase_if(schedules_, [&](const Schedule& s) { return s.id == id; });
        done(accepted);
    });
    touched();
}

void ScheduleFixture::setSchedule(const Schedule& schedule, bool on, std::function<void()> done) {
    sent_ << (on ? QStringLiteral("turn on ") : QStringLiteral("turn off ")) + QString::fromStdString(schedule.name);
    replies_.push_back([this, id = schedule.id, on, done = std::move(done)](bool accepted) {
        if (accepted) {
            for (Schedule& s : schedules_) {
                if (s.id == id) s.isOn = on;
            }
        }
        // done takes no verdict and runs after a refusal too; the caller can tell the two apart by
        // isOn in the saved schedules.
        done();
    });
    touched();
}

void ScheduleFixture::askConfirmation(const ConfirmationText& text, std::function<void()> action) {
    questionTitle_ = QString::fromStdString(text.title);
    questionAction_ = std::move(action);
    touched();
}

void ScheduleFixture::openList(const Uuid& id) {
    openedList_ = QString::fromStdString(id.text());
    touched();
}

void ScheduleFixture::reply(bool accepted) {
    if (replies_.empty()) return;
    // Taken out of the queue before it runs, so a command sent from done waits at the back for its
    // own reply. With a save and then a delete pending, reply(true) and reply(false) save the one
    // and refuse the other.
    auto done = std::move(replies_.front());
    replies_.pop_front();
    done(accepted);
    touched();
}

void ScheduleFixture::confirm() {
    // Cleared before the action runs, so an action that asks another question leaves that one
    // standing.
    auto action = std::move(questionAction_);
    questionAction_ = nullptr;
    questionTitle_.clear();
    if (action) action();
    touched();
}

void ScheduleFixture::cancel() {
    questionAction_ = nullptr;
    questionTitle_.clear();
    touched();
}

// Reads the saved schedules, so a new lock shows here after its accepted reply; with equal names
// the first counts.
QString ScheduleFixture::savedLock(const QString& name) const {
    for (const Schedule& schedule : schedules_) {
        if (QString::fromStdString(schedule.name) == name) return schedule.lock.isHard() ? "hard" : "soft";
    }
    return {};
}

}  // namespace kestrand::ui::testing
