#pragma once
// The sidebar's words: its four sections and the protection footer's line
// for each protection level. Pure tables, tested without a window.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <string_view>

namespace kestrand::ui {

struct SidebarItem {
    std::string_view raw;     // "blocks", "lists", "schedules", "settings"
    std::string_view title;   // "Your blocks" ...
    std::string_view symbol;  // the symbol's name
};

// The sections in their order.
const SidebarItem* sidebarItems(std::size_t& count);

struct ProtectionFooter {
    std::string_view text;
    std::string_view dotColor;   // a palette name
    std::string_view textColor;  // a palette name
};

// The footer line of a protection level word ("working", "checking",
// "notWorking", "planLost", "filterBehind", "filterUnreachable"); an
// unknown word reads as checking.
ProtectionFooter protectionFooter(std::string_view level);

class SidebarTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Each {raw, title, symbol}, in section order.
    Q_PROPERTY(QVariantList items READ items CONSTANT)
public:
    explicit SidebarTexts(QObject* parent = nullptr) : QObject(parent) {}
    QVariantList items() const;
    // {text, dotColor, textColor} of a level: its word, or the core's
    // Protection.Level value as QML receives it (a number).
    Q_INVOKABLE QVariantMap footer(const QVariant& level) const;
};

}  // namespace kestrand::ui
