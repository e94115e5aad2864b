/*
 * Keeps the sidebar's words in constant tables and converts them to Qt values for QML. The plain
 * functions give the table entries as they are, while SidebarTexts wraps them in maps; its footer
 * first turns a level into its word and then looks that up with protectionFooter.
 */
#include "app/ui/shell/SidebarTexts.h"

#include <QMetaEnum>

#include <array>

#include "app/core/ProtectionLevel.h"

namespace kestrand::ui {

namespace {

constexpr std::array<SidebarItem, 4> items_{{
    {"blocks", "Your blocks", "shield.lefthalf.filled"},
    {"lists", "Lists", "list.bullet"},
    {"schedules", "Schedules", "calendar"},
    {"settings", "Settings", "slider.horizontal.3"},
}};

struct FooterRow {
    std::string_view level;
    ProtectionFooter footer;
};

// "checking" has to stay the second row, because protectionFooter falls back to it by index.
constexpr std::array<FooterRow, 6> footers{{
    {"working", {"Blocking works", "success", "textStatus"}},
    {"checking", {"Checking protection…", "textTertiary", "textStatus"}},
    {"notWorking", {"Blocking isn’t working", "accent", "accent"}},
    {"planLost", {"Kestrand lost its saved plan", "accent", "accent"}},
    {"filterBehind", {"The filter is behind your plan", "accent", "accent"}},
    {"filterUnreachable", {"Kestrand can’t reach the filter", "accent", "accent"}},
}};

// The tables hold UTF-8 such as "…" and "’", and a string_view promises no final zero, so the
// length is passed along.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// The pointer leads into a constant table, so it stays valid while the program runs.
const SidebarItem* sidebarItems(std::size_t& count) {
    count = items_.size();
    return items_.data();
}

ProtectionFooter protectionFooter(std::string_view level) {
    for (const auto& row : footers) {
        if (row.level == level) return row.footer;
    }
    return footers[1].footer;
}

QVariantList SidebarTexts::items() const {
    QVariantList list;
    for (const auto& item : items_) {
        list << QVariantMap{{QStringLiteral("raw"), text(item.raw)},
                            {QStringLiteral("title"), text(item.title)},
                            {QStringLiteral("symbol"), text(item.symbol)}};
    }
    return list;
}

QVariantMap SidebarTexts::footer(const QVariant& level) const {
    QByteArray raw;
    if (level.userType() == QMetaType::QString) {
        raw = level.toString().toUtf8();
    } else {
        bool isNumber = false;
        const int value = level.toInt(&isNumber);
        // The enum's key names serve as the table's words, so a renamed key would no longer find
        // its row. A number outside the enum gives no key and leaves raw empty, as does a value
        // that is no number; both end up as checking.
        if (isNumber) raw = QMetaEnum::fromType<kestrand::Protection::Level>().valueToKey(value);
    }
    const auto f = protectionFooter(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
    return {{QStringLiteral("text"), text(f.text)},
            {QStringLiteral("dotColor"), text(f.dotColor)},
            {QStringLiteral("textColor"), text(f.textColor)}};
}

}  // namespace kestrand::ui
