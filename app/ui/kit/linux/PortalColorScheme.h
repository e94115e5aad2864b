#pragma once
// The desktop portal's org.freedesktop.appearance color-scheme over the
// session bus: read once at start, then followed through SettingChanged.
// Without a portal (or a session bus) nothing arrives and the app stays
// light for the "system" choice.

#include "app/ui/kit/ColorSchemeSource.h"

class QDBusVariant;

namespace kestrand::ui {

class PortalColorScheme : public ColorSchemeSource {
    Q_OBJECT
public:
    using ColorSchemeSource::ColorSchemeSource;
    void start() override;

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};

}  // namespace kestrand::ui
