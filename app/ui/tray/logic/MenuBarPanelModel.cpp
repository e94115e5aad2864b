/*
 * Holds the inputs of the tray panel and offers them and the texts derived from them as QML
 * properties. Inputs arrive either as typed values or as QML values and status words, and both
 * ways end in the same typed fields. The getters keep no results: they call MenuBarPanelLogic on
 * those fields at each read. All properties share the one changed signal, so any input that
 * changes, including each new time, makes bindings read again.
 */
#include "app/ui/tray/logic/MenuBarPanelModel.h"

#include <array>

#include "app/ui/common/logic/QtValues.h"
#include "app/ui/common/logic/ValueFields.h"
#include "app/ui/common/logic/SharedTexts.h"

namespace kestrand {

MenuBarPanelModel::MenuBarPanelModel(QObject* parent) : QObject(parent) {}

void MenuBarPanelModel::setPlan(bool hasPlan, std::vector<Block> blocks, std::vector<Schedule> schedules) {
    hasPlan_ = hasPlan;
    blocks_ = std::move(blocks);
    schedules_ = std::move(schedules);
    // Sent once after all three fields are set, so no reader sees a new plan flag with old blocks.
    Q_EMIT changed();
}

void MenuBarPanelModel::setLists(std::vector<SiteList> lists) {
    lists_ = std::move(lists);
    Q_EMIT changed();
}

void MenuBarPanelModel::setStatuses(FilterState filter, ServiceState service, FilterHealth health) {
    filter_ = filter;
    service_ = service;
    health_ = health;
    Q_EMIT changed();
}

namespace {

// Each word's position is the number of its enum value, so both tables must keep the order in
// which FilterState and ServiceState are declared. "on" sits at index 5, as FilterState::on does.
// A new or moved enum value needs the same change here.
constexpr std::array<const char*, 6> filterWords{"failed", "unknown", "off", "waitingForApproval",
                                                 "needsApplicationsFolder", "on"};
constexpr std::array<const char*, 7> serviceWords{"connected", "damaged", "failed", "unknown",
                                                  "notInstalled", "notRunning", "needsApproval"};

// Returns the enum value whose number is the index of the matching word, or the fallback when none
// matches. The comparison is exact, including case: "Off" is not "off" and gives the fallback.
template <typename Enum, std::size_t N>
Enum fromWord(const std::array<const char*, N>& words, const QString& word, Enum fallback) {
    for (std::size_t i = 0; i < N; ++i) {
        if (word == QLatin1String(words[i])) return static_cast<Enum>(i);
    }
    return fallback;
}

}  // namespace

void MenuBarPanelModel::setHasPlan(bool hasPlan) {
    // An equal value sends no signal, which spares the panel a full recalculation.
    if (hasPlan_ == hasPlan) return;
    hasPlan_ = hasPlan;
    Q_EMIT changed();
}

// Keeps the values as given, for the property to read back, beside the parsed blocks the logic
// works on. The two must be set together. There is no comparison with the old values, so each call
// sends the signal.
void MenuBarPanelModel::setBlockValues(const QVariantList& values) {
    blockValues_ = values;
    blocks_ = qtvalues::blocks(values);
    Q_EMIT changed();
}

void MenuBarPanelModel::setScheduleValues(const QVariantList& values) {
    scheduleValues_ = values;
    schedules_ = qtvalues::schedules(values);
    Q_EMIT changed();
}

void MenuBarPanelModel::setListValues(const QVariantList& values) {
    listValues_ = values;
    lists_ = qtvalues::siteLists(values);
    Q_EMIT changed();
}

QString MenuBarPanelModel::filterStatus() const {
    return QLatin1String(filterWords[static_cast<std::size_t>(filter_)]);
}

void MenuBarPanelModel::setFilterStatus(const QString& word) {
    // An unfamiliar word becomes unknown, which by itself raises no warning. Reading the property
    // back then gives "unknown", not the word that was set.
    filter_ = fromWord(filterWords, word, FilterState::unknown);
    Q_EMIT changed();
}

QString MenuBarPanelModel::serviceStatus() const {
    return QLatin1String(serviceWords[static_cast<std::size_t>(service_)]);
}

void MenuBarPanelModel::setServiceStatus(const QString& word) {
    service_ = fromWord(serviceWords, word, ServiceState::unknown);
    Q_EMIT changed();
}

QString MenuBarPanelModel::filterHealth() const {
    const auto word = rawValue(health_);
    // The length is passed along, so the word need not end in a null character.
    return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
}

void MenuBarPanelModel::setFilterHealth(const QString& word) {
    // A word it does not know reads as unknown, as from the service.
    health_ = filterHealthFromRaw(word.toStdString()).value_or(FilterHealth::unknown);
    Q_EMIT changed();
}

void MenuBarPanelModel::setNow(const QDateTime& now) {
    // QDateTime compares moments, so the same instant written in another time zone counts as
    // unchanged.
    if (now_ == now) return;
    now_ = now;
    Q_EMIT changed();
}

void MenuBarPanelModel::setZone(const QString& zone) {
    if (zone_ == zone) return;
    zone_ = zone;
    Q_EMIT changed();
}

// An empty zone means the current calendar. It is fetched anew at each call rather than kept.
Calendar MenuBarPanelModel::calendar() const {
    return zone_.isEmpty() ? Calendar::current() : Calendar::inZone(zone_.toStdString());
}

std::vector<MenuBarPanelLogic::ActiveItem> MenuBarPanelModel::activeItems() const {
    return MenuBarPanelLogic::activeItems(blocks_, schedules_, lists_, qtvalues::date(now_), calendar());
}

// Builds plain maps for QML, whose keys are the names the panel reads, so a renamed key has to
// change there too. The same stored time selects the items and measures what remains, so a listed
// item with an end date has not yet reached it. With nothing active the list is empty.
QVariantList MenuBarPanelModel::items() const {
    QVariantList out;
    const Date now = qtvalues::date(now_);
    for (const auto& item : activeItems()) {
        QVariantList lists;
        for (const auto& list : item.lists) {
            lists.append(QVariantMap{{QStringLiteral("id"), qtvalues::idText(list.id)},
                                     {QStringLiteral("name"), qtvalues::text(SharedTexts::displayName(list))},
                                     {QStringLiteral("detail"), qtvalues::text(SharedTexts::countsLine(list))}});
        }
        out.append(QVariantMap{{QStringLiteral("id"), qtvalues::idText(item.id)},
                               {QStringLiteral("title"), qtvalues::text(item.title)},
                               {QStringLiteral("remainingText"),
                                qtvalues::text(MenuBarPanelLogic::remainingText(item, now))},
                               {QStringLiteral("lockLine"), qtvalues::text(MenuBarPanelLogic::lockLine(item))},
                               {QStringLiteral("lists"), lists}});
    }
    return out;
}

QString MenuBarPanelModel::headerCount() const {
    // Counts the same computed items that the rows come from, so the header and the list agree.
    return qtvalues::text(MenuBarPanelLogic::headerCount(activeItems().size()));
}

bool MenuBarPanelModel::headerIsOk() const { return MenuBarPanelLogic::headerIsOk(health_); }

QString MenuBarPanelModel::emptyTitle() const { return qtvalues::text(MenuBarPanelLogic::emptyTitle(hasPlan_)); }

QString MenuBarPanelModel::emptyDetail() const {
    // Takes the stored time and zone, as the rows do, so both speak of the same moment.
    return qtvalues::text(MenuBarPanelLogic::emptyDetail(hasPlan_, schedules_, qtvalues::date(now_), calendar()));
}

bool MenuBarPanelModel::showsWarning() const { return MenuBarPanelLogic::showsWarning(filter_, service_, health_); }

QString MenuBarPanelModel::warningText() const {
    return qtvalues::text(MenuBarPanelLogic::warningText(filter_, service_, health_));
}

}  // namespace kestrand
