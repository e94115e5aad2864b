#pragma once
// The tray panel's view model, made in QML (a thin subclass registers it).

#include <QtQml/qqml.h>

#include "app/ui/tray/logic/MenuBarPanelModel.h"

namespace kestrand::ui {

class MenuBarPanelModelItem : public kestrand::MenuBarPanelModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(MenuBarPanelModel)

public:
    using kestrand::MenuBarPanelModel::MenuBarPanelModel;
};

}  // namespace kestrand::ui
