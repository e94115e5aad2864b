#include "app/ui/common/CommonTexts.h"

#include <QJSValue>

#include "app/ui/common/logic/QtValues.h"
#include "app/ui/common/logic/SharedTexts.h"
#include "app/ui/common/logic/ValueFields.h"

namespace kestrand::ui {

namespace {

// A JavaScript object handed in from QML arrives wrapped; the readers take
// maps and the core's value gadgets.
QVariant plain(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QJSValue>()) return value.value<QJSValue>().toVariant();
    return value;
}

}  // namespace

QString CommonTexts::choiceName(const QVariant& list) const {
    if (!list.isValid() || list.isNull()) return {};
    return qtvalues::text(SharedTexts::choiceName(qtvalues::field(plain(list), "name").toString().toStdString()));
}

QString CommonTexts::countsLine(const QVariant& list) const {
    const QVariant value = plain(list);
    // The app state's values and the screens' list maps carry the counts;
    // anything else is counted from its entries.
    const QVariant sites = qtvalues::field(value, "enabledSiteCount");
    if (sites.isValid()) {
        return qtvalues::text(SharedTexts::countsLine(sites.toLongLong(), qtvalues::field(value, "enabledAppCount").toLongLong()));
    }
    const auto l = qtvalues::siteList(value);
    return l ? qtvalues::text(SharedTexts::countsLine(*l)) : QString();
}

QString CommonTexts::lockText(const QString& lock) const { return qtvalues::text(SharedTexts::lockText(qtvalues::lock(lock))); }

}  // namespace kestrand::ui
