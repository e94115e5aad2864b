#pragma once
// The Settings screen's and the setup's view models as QML sees them
// (Kestrand.Settings), on the installed SettingsServices.

#include <QObject>
#include <QtQml/qqml.h>

#include "app/ui/settings/logic/SettingsScreenModel.h"
#include "app/ui/settings/logic/SetupModel.h"

namespace kestrand::ui {

class SettingsScreen : public SettingsScreenModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsScreenModel)

public:
    explicit SettingsScreen(QObject* parent = nullptr);
};

class Setup : public SetupModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(SetupModel)

public:
    explicit Setup(QObject* parent = nullptr);
};

}  // namespace kestrand::ui
