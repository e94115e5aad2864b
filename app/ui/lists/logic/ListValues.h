#pragma once
// Lists and apps as QML reads them: plain maps, so that delegates bind to
// named fields. Header-only, so that the plain logic library stays free of
// Qt.

#include <QMetaType>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "app/model/BlockedApp.h"
#include "app/core/StateValues.h"
#include "app/model/SiteList.h"
#include "app/ui/common/logic/QtValues.h"
#include "app/ui/common/logic/SharedTexts.h"

Q_DECLARE_METATYPE(kestrand::SiteList)
Q_DECLARE_METATYPE(std::vector<kestrand::SiteList>)

namespace kestrand::qtvalues {

// {id, name (as shown), markKind ("symbol"|"initials"), markText, color,
//  countsLine, isBuiltIn}
inline QVariantMap listMap(const SiteList& list) {
    const auto color = list.color.rawValue();
    return {
        {QStringLiteral("id"), idText(list.id)},
        {QStringLiteral("name"), text(SharedTexts::displayName(list))},
        {QStringLiteral("choiceName"), text(SharedTexts::choiceName(list))},
        {QStringLiteral("markKind"), list.mark.isSymbol() ? QStringLiteral("symbol") : QStringLiteral("initials")},
        {QStringLiteral("markText"), text(list.mark.text)},
        {QStringLiteral("color"), QString::fromUtf8(color.data(), static_cast<qsizetype>(color.size()))},
        {QStringLiteral("countsLine"), text(SharedTexts::countsLine(list))},
        {QStringLiteral("isBuiltIn"), list.isBuiltIn},
    };
}

inline QVariantMap appMap(const BlockedApp& app) {
    return {
        {QStringLiteral("bundleID"), text(app.bundleID)},
        {QStringLiteral("name"), text(app.name)},
        {QStringLiteral("path"), text(app.path)},
    };
}

// The list and app values the app state takes back (AppState.lists,
// setList, addApps).
inline QVariant listValue(const SiteList& list) { return QVariant::fromValue(SiteListValue(list)); }
inline QVariant appValue(const BlockedApp& app) { return QVariant::fromValue(BlockedAppValue(app)); }

// Every field of a list, in the names the app state's list values use, so
// that a changed list can be handed back whole.
inline QVariantMap fullListMap(const SiteList& list) {
    QVariantMap map = listMap(list);
    map[QStringLiteral("name")] = text(list.name);
    map[QStringLiteral("markIsSymbol")] = list.mark.isSymbol();
    QStringList sites;
    for (const auto& s : list.sites) sites << text(s);
    map[QStringLiteral("sites")] = sites;
    QStringList disabledSites;
    for (const auto& s : list.disabledSites) disabledSites << text(s);
    map[QStringLiteral("disabledSites")] = disabledSites;
    QVariantList apps;
    for (const auto& app : list.apps) apps.append(appMap(app));
    map[QStringLiteral("apps")] = apps;
    QStringList disabledApps;
    for (const auto& s : list.disabledApps) disabledApps << text(s);
    map[QStringLiteral("disabledApps")] = disabledApps;
    return map;
}

}  // namespace kestrand::qtvalues
