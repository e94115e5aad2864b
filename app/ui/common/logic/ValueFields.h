/*
 * Rebuilds site lists, blocks and schedules from the values that QML passes. Named fields are read
 * through field(), which gives an invalid QVariant for an absent name, so a missing field becomes
 * an empty text, a zero or a default. Only an unreadable id rejects a whole list, block or
 * schedule; the functions for several values skip the rejected ones and keep the others in order.
 * listFace() goes the other way, from a list to a map.
 */
#pragma once
// Reads the app state's values as QML hands them over: the core's value
// gadgets (SiteListValue, BlockValue, ScheduleValue, ...) or plain maps
// with the same field names. Fields are read by name, so the screens'
// view models need nothing of the core but these names.

#include <QMetaProperty>
#include <QMetaType>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

#include "app/model/Block.h"
#include "app/model/Schedule.h"
#include "app/model/SiteList.h"
#include "app/ui/common/logic/QtValues.h"

namespace kestrand::qtvalues {

// Looks the name up in a map, or among the properties of a gadget, or, for a type without a meta
// object, in the map it converts to. The invalid QVariant for an unknown name lets callers tell
// "absent" from "false" or "empty" with isValid().
inline QVariant field(const QVariant& value, const char* name) {
    if (value.metaType().id() == QMetaType::QVariantMap) return value.toMap().value(QLatin1String(name));
    const QMetaObject* meta = value.metaType().metaObject();
    if (meta == nullptr) {
        // A JavaScript object from QML converts to a map.
        if (value.canConvert<QVariantMap>()) return value.toMap().value(QLatin1String(name));
        return {};
    }
    const int index = meta->indexOfProperty(name);
    if (index < 0) return {};
    // constData() points at the gadget inside the variant, so the property is read without knowing
    // its C++ type here.
    return meta->property(index).readOnGadget(value.constData());
}

inline std::vector<std::string> strings(const QVariant& value) {
    std::vector<std::string> out;
    for (const auto& s : value.toStringList()) out.push_back(s.toStdString());
    return out;
}

inline std::optional<SiteList> siteList(const QVariant& value) {
    const auto id = uuid(field(value, "id").toString());
    if (!id) return std::nullopt;
    SiteList list;
    list.id = *id;
    list.name = field(value, "name").toString().toStdString();
    const QVariant isSymbol = field(value, "markIsSymbol");
    const QString symbol = field(value, "symbol").toString();
    // The presence of markIsSymbol picks the branch, not its truth: when it is false, markText is
    // still used, as initials. Values without that field may carry a symbol instead.
    if (isSymbol.isValid()) {
        const std::string mark = field(value, "markText").toString().toStdString();
        list.mark = isSymbol.toBool() ? SiteList::Mark::symbol(mark) : SiteList::Mark::initials(mark);
    } else if (!symbol.isEmpty()) {
        list.mark = SiteList::Mark::symbol(symbol.toStdString());
    } else {
        // Derived from the name, so the name has to be set before this point.
        list.mark = SiteList::Mark::initials(SiteList::initials(list.name));
    }
    list.color = ListColor::fromRawValue(field(value, "color").toString().toStdString()).value_or(ListColor::teal);
    list.sites = strings(field(value, "sites"));
    // strings() returns a fresh vector, so its texts can be moved out.
    for (auto& s : strings(field(value, "disabledSites"))) list.disabledSites.insert(std::move(s));
    for (const auto& app : field(value, "apps").toList()) {
        list.apps.push_back({field(app, "bundleID").toString().toStdString(), field(app, "name").toString().toStdString(),
                             field(app, "path").toString().toStdString()});
    }
    for (auto& s : strings(field(value, "disabledApps"))) list.disabledApps.insert(std::move(s));
    const QVariant builtIn = field(value, "isBuiltIn");
    // Without an isBuiltIn field, a list that carries a symbol counts as built in.
    list.isBuiltIn = builtIn.isValid() ? builtIn.toBool() : !symbol.isEmpty();
    return list;
}

// A list as the shared list rows and chips read it: the app state's list
// value without its entries, with their switched-on counts.
inline QVariantMap listFace(const SiteList& list) {
    // The keys up to isBuiltIn are names that siteList() reads too, so renaming one here means
    // renaming it there. The two counts are worked out from the list and are not read back.
    return {{QStringLiteral("id"), idText(list.id)},
            {QStringLiteral("name"), text(list.name)},
            {QStringLiteral("markIsSymbol"), list.mark.isSymbol()},
            {QStringLiteral("markText"), text(list.mark.text)},
            {QStringLiteral("color"), text(std::string(list.color.rawValue()))},
            {QStringLiteral("isBuiltIn"), list.isBuiltIn},
            {QStringLiteral("enabledSiteCount"), static_cast<qlonglong>(list.enabledSiteCount())},
            {QStringLiteral("enabledAppCount"), static_cast<qlonglong>(list.enabledAppCount())}};
}

inline std::vector<SiteList> siteLists(const QVariantList& values) {
    std::vector<SiteList> out;
    for (const auto& v : values) {
        // The result can be shorter than the input, so an index into one need not fit the other.
        if (auto list = siteList(v)) out.push_back(std::move(*list));
    }
    return out;
}

// Follows the same rules as duration() in QtValues.h, but reads through field(), so a gadget works
// as well as a map. A change to the kinds has to be made in both.
inline BlockDuration durationValue(const QVariant& value) {
    const QString kind = field(value, "kind").toString();
    if (kind == QLatin1String("timed")) {
        if (const auto unit = DurationUnit::fromRawValue(field(value, "unit").toString().toStdString())) {
            return BlockDuration::timed(field(value, "amount").toLongLong(), *unit);
        }
    }
    if (kind == QLatin1String("until")) return BlockDuration::until(date(field(value, "until").toDateTime()));
    return BlockDuration::forever();
}

inline std::optional<Block> block(const QVariant& value) {
    const auto id = uuid(field(value, "id").toString());
    if (!id) return std::nullopt;
    Block b;
    b.id = *id;
    b.name = field(value, "name").toString().toStdString();
    for (const auto& listID : field(value, "listIds").toStringList()) {
        // An unreadable list id is dropped without rejecting the block; the others keep their
        // order, repeats included.
        if (auto parsed = uuid(listID)) b.listIDs.push_back(*parsed);
    }
    b.lock = lock(field(value, "lock").toString());
    b.start = date(field(value, "start").toDateTime());
    b.duration = durationValue(field(value, "duration"));
    return b;
}

inline std::vector<Block> blocks(const QVariantList& values) {
    std::vector<Block> out;
    for (const auto& v : values) {
        if (auto b = block(v)) out.push_back(std::move(*b));
    }
    return out;
}

inline std::optional<Schedule> schedule(const QVariant& value) {
    const auto id = uuid(field(value, "id").toString());
    if (!id) return std::nullopt;
    Schedule s;
    s.id = *id;
    s.name = field(value, "name").toString().toStdString();
    for (const auto& listID : field(value, "listIds").toStringList()) {
        if (auto parsed = uuid(listID)) s.listIDs.push_back(*parsed);
    }
    for (const auto& day : field(value, "days").toList()) {
        // A number that is no weekday is left out, and a repeated day is kept once.
        if (auto weekday = Weekday::fromRawValue(day.toInt())) s.days.insert(*weekday);
    }
    for (const auto& range : field(value, "times").toList()) {
        TimeRange r = TimeRange::withNewID(TimeOfDay(field(range, "start").toInt()), TimeOfDay(field(range, "end").toInt()));
        // The range starts with a new id, so it has one even when the value brings none; a
        // readable id replaces it, and the range keeps its identity.
        if (auto rangeID = uuid(field(range, "id").toString())) r.id = *rangeID;
        s.times.push_back(r);
    }
    s.lock = lock(field(value, "lock").toString());
    // A missing field reads as false, so such a schedule is switched off.
    s.isOn = field(value, "isOn").toBool();
    return s;
}

inline std::vector<Schedule> schedules(const QVariantList& values) {
    std::vector<Schedule> out;
    for (const auto& v : values) {
        if (auto s = schedule(v)) out.push_back(std::move(*s));
    }
    return out;
}

}  // namespace kestrand::qtvalues
