#pragma once
// Lists and apps as QML reads them: plain maps, so that delegates bind to
// named fields. Header-only, so that the plain logic library stays free of
// Qt.

#include <QMetaType>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "app/model/BlockedApp.h"
#include "app/model/SiteList.h"
#include "app/ui/blocks/logic/QtValues.h"
#include "app/ui/lists/logic/ListsLogic.h"

Q_DECLARE_METATYPE(kestrand::SiteList)
Q_DECLARE_METATYPE(std::vector<kestrand::SiteList>)

namespace kestrand::qtvalues {

// {id, name (as shown), markKind ("symbol"|"initials"), markText, color,
//  countsLine, isBuiltIn}
inline QVariantMap listMap(const SiteList& list) {
    const auto color = list.color.rawValue();
    return {
        {QStringLiteral("id"), idText(list.id)},
        {QStringLiteral("name"), text(ListsLogic::displayName(list))},
        {QStringLiteral("choiceName"), text(ListsLogic::choiceName(list))},
        {QStringLiteral("markKind"), list.mark.isSymbol() ? QStringLiteral("symbol") : QStringLiteral("initials")},
        {QStringLiteral("markText"), text(list.mark.text)},
        {QStringLiteral("color"), QString::fromUtf8(color.data(), static_cast<qsizetype>(color.size()))},
        {QStringLiteral("countsLine"), text(ListsLogic::countsLine(list))},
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

}  // namespace kestrand::qtvalues
